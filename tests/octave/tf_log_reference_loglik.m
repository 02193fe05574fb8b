function ll = tf_log_reference_loglik (bnet, ev)
  % The first log-likelihood of one continuous chain, written out in
  % logarithms so that no density, normaliser or total leaves the range of
  % a double: log c = -log (sqrt (|det C| (2 pi)^d) + 1e-6) through the
  % Cholesky factor, and the forward pass scaled by each step's largest
  % log-likelihood.
  n = bnet.n_states;
  d = bnet.m_outputs;
  L = columns (ev);
  loglik = zeros (n, L);
  for s = 1:n
    R = chol (bnet.cov{1}(:, :, s));
    log_norm = sum (log (diag (R))) + d / 2 * log (2 * pi);
    log_c = -(log_norm + log1p (1e-6 * exp (-log_norm)));
    for t = 1:L
      z = R' \ (ev{t}(:) - bnet.B{1}(s, :)');
      loglik(s, t) = log_c - 0.5 * (z' * z);
    end
  end
  alpha = bnet.Pi{1}(:);
  ll = 0;
  for t = 1:L
    if (t > 1)
      alpha = bnet.A{1}' * alpha;
    end
    top = max (loglik(:, t));
    alpha = alpha .* exp (loglik(:, t) - top);
    total = sum (alpha);
    ll += log (total) + top;
    alpha /= total;
  end
end
