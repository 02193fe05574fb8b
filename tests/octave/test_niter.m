% niter is truncated toward zero to an int32 once; NaN, -Inf and what
% truncates to 0 or less run no iteration, print nothing and leave psc.smpl
% alone.  Counts of 2^31 or more are refused (see test_bad_niter).
[engine, ev] = tf_fixture ();
as_given = trellfit (engine, ev, 0);

cases = {
  % niter            iterations
  2.7                2
  int8(3)            3
  single(1.5)        1
  1                  1
  0.999              0
  0                  0
  -0.5               0
  -3                 0
  NaN                0
  -Inf               0
  -2^31 - 1          0
  -1e10              0
};
sentinel = "left from an earlier run\n";
for k = 1:rows (cases)
  [niter, expected] = cases{k, :};
  label = sprintf ("niter %s", num2str (niter));
  fid = fopen ("psc.smpl", "w");
  fputs (fid, sentinel);
  fclose (fid);
  [result, lines] = tf_fit (engine, ev, niter);
  assert (numel (lines) == expected, label);
  for i = 1:expected
    [~, iteration] = tf_printed_loglik (lines{i});
    assert (iteration == i - 1, label);
  end
  dump = fileread ("psc.smpl");
  if (expected == 0)
    assert (strcmp (dump, sentinel), label);
    tf_expect_equal_structs (result, as_given, label);
  else
    assert (strncmp (dump, "#### obslik ####\n", 17), label);
  end
end

% The count is taken once: 2.7 runs exactly what 2 runs.
[r27, l27] = tf_fit (engine, ev, 2.7);
[r2, l2] = tf_fit (engine, ev, 2);
tf_expect_equal_structs (r27, r2, "2.7 vs 2");
assert (l27, l2);
