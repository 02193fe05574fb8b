function [engine, ev] = tf_long_fixture (n_states, L)
  % Discrete chains of the given state counts (two symbols each) over L
  % steps of fixed pseudo-random evidence: fits that run as long as needed.
  N = numel (n_states);
  bnet.nchains = N;
  bnet.n_states = n_states;
  bnet.m_outputs = 2 * ones (1, N);
  bnet.o_type = repmat ("d", 1, N);
  rand ("seed", 42);
  stochastic = @(r, c) (@(m) m ./ sum (m, 2)) (0.1 + rand (r, c));
  for i = 1:N
    bnet.Pi{i} = stochastic (1, n_states(i));
    bnet.B{i} = stochastic (n_states(i), 2);
    for j = 1:N
      bnet.A{i, j} = stochastic (n_states(i), n_states(j));
    end
  end
  bnet.T = stochastic (N, N)';
  engine.bnet = bnet;
  ev = num2cell (1 + (rand (N, L) > 0.5));
end
