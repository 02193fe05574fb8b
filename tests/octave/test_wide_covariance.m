% A covariance with entries from 1e-38 to 1e56 on which a plain GSL SVD
% stops converging and would abort Octave:
% the fit runs to its end.  The matrix has zero rows, so it has no finite
% pseudo-inverse and every likelihood, hence the log-likelihood, is NaN;
% the warning says so.
C = zeros (6);
C([2 7]) = -2.3712778997553206e-25;
C([4 19]) = 2.5565612939389504e+26;
C(8) = -1.003739958188449e+34;
C([9 14]) = 2.1806965355636736e-38;
C([33 18]) = 2.1138731927746995e-38;
C(22) = 1.0606044129748323e+56;
assert (issymmetric (C));
bnet = struct ("nchains", 1, "n_states", 1, "m_outputs", 6, "o_type", "c", "Pi", {{1}}, ...
               "B", {{zeros(1, 6)}}, "cov", {{C}}, "A", {{1}}, "T", 1);
lastwarn ("");
[result, lines] = tf_fit (struct ("bnet", bnet), {ones(6, 1), zeros(6, 1)}, 2);
assert (isstruct (result));
% The sign of a NaN means nothing and differs between builds.
assert (regexprep (lines(1:2), "ll=-nan$", "ll=nan"), {"iteration 0, ll=nan", "iteration 1, ll=nan"});
[message, id] = lastwarn ();
assert (id, "trellfit:notFinite");
assert (message, ["trellfit: iteration 0: state 1 gives ev{1,1} a likelihood that is not " ...
                  "finite, so the forward total of chain 1 at step 1 is NaN; the " ...
                  "log-likelihood is NaN from iteration 0 on, and the returned model is NaN " ...
                  "throughout."]);

% Components whose scales differ by 1e20 (observations of order 1e19 and
% of order 1), as with values in very different units: the fit stays
% finite, where rescaling by the largest covariance entry alone lost the
% small one and turned every likelihood into NaN.
bnet = struct ("nchains", 1, "n_states", 1, "m_outputs", 2, "o_type", "c", "Pi", {{1}}, ...
               "B", {{[0 0]}}, "cov", {{diag([1e40 1])}}, "A", {{1}}, "T", 1);
[result, lines] = tf_fit (struct ("bnet", bnet), {[1e19; 0.5], [-2e19; -1], [3e18; 0.2]}, 2);
ll = cellfun (@(line) sscanf (line, "iteration %*d, ll=%f"), lines);
assert (numel (ll), 2);
assert (all (isfinite (ll)), strjoin (lines, "\n"));
assert (all (isfinite (result.cov{1}(:))));
