% Gaussians of many dimensions.  Where (2 pi)^(d/2) sqrt(|det C|) is beyond
% the largest double (from d = 387 for a unit covariance) the density goes
% through logarithms and the log-likelihood is the true one; where it is in
% range the formula as written holds.  One chain of two states, means 0
% and 0.1, covariance v I, on 20 steps of spread-out values of variance v.
cases = {
  % d    v     normaliser as written
  300   1     "in range"
  400   1     "overflows"
  400   0.5   "overflows"
};
% Half a unit of the sixth printed decimal, plus 1e-8 for rounding: the
% two computations differ by a few ulps in each of 40 sums of several
% hundred squares (log-likelihoods near -1e4).
tolerance = 5e-7 + 1e-8;
L = 20;
for k = 1:rows (cases)
  [d, v, range] = cases{k, :};
  bnet = struct ("nchains", 1, "n_states", 2, "m_outputs", d, "o_type", "c", ...
                 "Pi", {{[0.5 0.5]}}, "B", {{[zeros(1, d); 0.1 * ones(1, d)]}}, ...
                 "cov", {{cat(3, v * eye (d), v * eye (d))}}, "A", {{[0.9 0.1; 0.2 0.8]}}, "T", 1);
  [a, t] = ndgrid (1:d, 1:L);
  ev = num2cell (sqrt (2 * v) * sin (1.3 * a + 2.9 * t .^ 1.5), 1);
  [~, lines] = tf_fit (struct ("bnet", bnet), ev, 1);
  assert (numel (lines), 1, strjoin (lines, "\n"));
  printed = tf_printed_loglik (lines{1});
  expected = tf_log_reference_loglik (bnet, ev);
  label = sprintf ("d = %d, v = %g: printed %s, expected %.6f", d, v, lines{1}, expected);
  assert (abs (printed - expected) <= tolerance, label);
  as_written = tf_reference_loglik (bnet, ev);
  if (strcmp (range, "in range"))
    assert (abs (printed - as_written) <= tolerance, label);
  else
    assert (! isfinite (as_written), label);
  end
end
