function setup_call_bench (varargin)
  % Time of a trellfit call that runs no iteration (validation, model and
  % evidence conversion, result) on 8 chains of 5 states (d c d c d c d c,
  % 6 symbols or 3 outputs), L = 20,000, 10% of the observations missing,
  % 5% of the states known.  Each argument is a folder holding a
  % trellfit.mex; the modules are timed in turns in this one process, and
  % the median of every module's calls is printed with its ratio to the
  % first module's, as wall time and as this process's CPU time (which
  % other load on the machine disturbs less).
  %
  %   OPENBLAS_NUM_THREADS=1 octave-cli --path bench \
  %     --eval 'setup_call_bench ("/tmp/before/build/mex/A", "build/mex/A")'
  %
  % (One BLAS thread: idle BLAS workers spinning on other cores disturb the
  % figures.)
  if (nargin < 1)
    error ("setup_call_bench: give one or more folders holding trellfit.mex");
  end
  rounds = 8;          % turns over the modules
  calls_per_round = 5; % timed calls of one module in one turn
  [engine, ev, hidden] = mixed_case (20000, 0.10, 0.05);
  folders = varargin;
  times = zeros (numel (folders), rounds * calls_per_round);
  cpu = times;
  for r = 1:rounds
    for k = 1:numel (folders)
      addpath (folders{k});
      trellfit (engine, ev, 0, hidden);  % loads the module, warms the caches
      for c = 1:calls_per_round
        c0 = cputime ();
        t0 = tic ();
        trellfit (engine, ev, 0, hidden);
        times(k, (r - 1) * calls_per_round + c) = toc (t0);
        cpu(k, (r - 1) * calls_per_round + c) = cputime () - c0;
      end
      clear trellfit;
      rmpath (folders{k});
    end
  end
  wall = median (times, 2);
  busy = median (cpu, 2);
  for k = 1:numel (folders)
    printf ("%s\n  wall: median %6.1f ms, min %6.1f ms, median ratio to the first %.3f\n", ...
            folders{k}, 1e3 * wall(k), 1e3 * min (times(k, :)), wall(k) / wall(1));
    printf ("  cpu:  median %6.1f ms, min %6.1f ms, median ratio to the first %.3f\n", ...
            1e3 * busy(k), 1e3 * min (cpu(k, :)), busy(k) / busy(1));
  end
end

function [engine, ev, hidden] = mixed_case (L, missing, known)
  rand ("seed", 1);
  randn ("seed", 1);
  N = 8;
  states = 5;
  bnet.nchains = N;
  bnet.n_states = states * ones (1, N);
  bnet.o_type = repmat ('dc', 1, N / 2);
  bnet.m_outputs = repmat ([6 3], 1, N / 2);
  bnet.Pi = cell (1, N);
  bnet.B = cell (1, N);
  bnet.cov = cell (1, N);
  bnet.A = cell (N, N);
  for i = 1:N
    bnet.Pi{i} = stochastic (1, states);
    if (bnet.o_type(i) == 'd')
      bnet.B{i} = stochastic (states, bnet.m_outputs(i));
    else
      bnet.B{i} = 2 * randn (states, bnet.m_outputs(i));
      bnet.cov{i} = repmat (eye (bnet.m_outputs(i)), [1 1 states]);
    end
    for j = 1:N
      bnet.A{i, j} = stochastic (states, states);
    end
  end
  bnet.T = stochastic (N, N);
  engine.bnet = bnet;

  ev = cell (N, L);
  for i = 1:N
    lost = rand (1, L) < missing;
    if (bnet.o_type(i) == 'd')
      symbols = randi (bnet.m_outputs(i), 1, L);
      symbols(lost) = NaN;
      ev(i, :) = num2cell (symbols);
    else
      x = 2 * randn (bnet.m_outputs(i), L);
      x(:, lost) = NaN;
      ev(i, :) = num2cell (x, 1);
    end
  end
  hidden = NaN (N, L);
  given = rand (N, L) < known;
  hidden(given) = randi (states, nnz (given), 1);
end

function P = stochastic (rows, cols)
  P = 0.1 + 0.9 * rand (rows, cols);
  P = P ./ sum (P, 2);
end
