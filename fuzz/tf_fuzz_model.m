function c = tf_fuzz_model ()
  % A valid call drawn from the current state of rand/randn: 1 to 5 chains,
  % discrete and continuous, evidence with missing values, a known-state
  % matrix in about a third of the calls, niter 0 to 3.  Valid means inside
  % the module's checks: a covariance need not be definite.
  % c: engine, ev, niter, hidden ([] when not given), nargs (3 or 4).
  N = randi (5);
  n = randi (4, 1, N);
  continuous = rand (1, N) < 0.5;
  m = zeros (1, N);
  m(continuous) = randi (3, 1, nnz (continuous));
  m(! continuous) = randi (4, 1, nnz (! continuous));
  codes = repmat ('d', 1, N);
  codes(continuous) = 'c';
  % Some continuous chains see values of very different magnitudes in
  % their components, so the re-estimated covariances span a wide range.
  scale = ones (1, N);
  wide = continuous & rand (1, N) < 0.15;
  scale(wide) = 10 .^ randi ([-150 29], 1, nnz (wide));

  bnet.nchains = N;
  bnet.n_states = n;
  bnet.m_outputs = m;
  bnet.o_type = codes;
  for j = 1:N
    bnet.Pi{j} = stochastic (1, n(j));
    if (continuous(j))
      bnet.B{j} = randn (n(j), m(j)) * scale(j);
      pages = zeros (m(j), m(j), n(j));
      for s = 1:n(j)
        if (rand () < 0.1)
          pages(:, :, s) = wide_symmetric (m(j));
        else
          X = randn (m(j));
          pages(:, :, s) = X * X' + 0.1 * eye (m(j));
        end
      end
      bnet.cov{j} = pages;
    else
      bnet.B{j} = stochastic (n(j), m(j));
      bnet.cov{j} = [];
    end
  end
  for i = 1:N
    for j = 1:N
      bnet.A{i, j} = stochastic (n(i), n(j));
    end
  end
  bnet.T = stochastic (N, N)';
  if (N == 1 || rand () < 0.5)
    bnet = orderfields_like_result (bnet);
  end
  c.engine = struct ("bnet", bnet);

  L = randi (8);
  ev = cell (N, L);
  for i = 1:N
    for t = 1:L
      if (continuous(i))
        v = randn (m(i), 1) * scale(i);
        v(rand (m(i), 1) < 0.1) = NaN;
        if (rand () < 0.5)
          v = v';
        end
      else
        v = randi (m(i));
        if (rand () < 0.15)
          v = NaN;
        end
      end
      ev{i, t} = v;
    end
  end
  c.ev = ev;
  c.niter = randi ([0 3]);
  c.hidden = [];
  c.nargs = 3;
  if (rand () < 0.35)
    hidden = NaN (N, L);
    known = rand (N, L) < 0.3;
    for i = 1:N
      hidden(i, known(i, :)) = randi (n(i), 1, nnz (known(i, :)));
    end
    c.hidden = hidden;
    c.nargs = 4;
  end
end

% Symmetric, not necessarily definite, with zeros and entries of nearly
% every magnitude a double has (1e-300 to 1e300): the matrices on which an
% unscaled SVD stops converging.
function C = wide_symmetric (m)
  C = sign (randn (m)) .* 10 .^ (600 * rand (m) - 300);
  C(rand (m) < 0.4) = 0;
  C = triu (C) + triu (C, 1)';
end

function P = stochastic (rows, cols)
  P = rand (rows, cols);
  P = P ./ sum (P, 2);
end

function bnet = orderfields_like_result (bnet)
  % The field order of the module's own result, as a caller passing a
  % fitted model back in would have it.
  order = {"nchains", "n_states", "m_outputs", "o_type", "Pi", "B", "cov", "A", "T"};
  bnet = orderfields (bnet, order);
end
