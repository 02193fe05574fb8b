% Valid but extreme models through the module: each returns the model
% struct, prints one progress line per iteration, and its log-likelihoods
% are what the NaN convention makes them (a zero total is carried as NaN).
cases = tf_fuzz_extreme ();
for k = 1:rows (cases)
  [label, args, expected] = cases{k, :};
  output = evalc ("result = trellfit (args{:});");
  if (! (isstruct (result) && isscalar (result)))
    error ("%s: no struct returned", label);
  end
  if (! isequal (result.n_states, args{1}.bnet.n_states))
    error ("%s: n_states %s came back as %s", label, mat2str (args{1}.bnet.n_states), ...
           mat2str (result.n_states));
  end
  ll = sscanf (output, "iteration %*d, ll=%f\n");
  if (numel (ll) != args{3})
    error ("%s: %d progress lines for %d iterations:\n%s", label, numel (ll), args{3}, output);
  end
  if (strcmp (expected, "finite"))
    ok = all (isfinite (ll));
  else
    ok = all (isnan (ll));
  end
  if (! ok)
    error ("%s: log-likelihoods %s, expected %s", label, mat2str (ll'), expected);
  end
end
