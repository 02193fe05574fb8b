% niter must be a real numeric scalar below 2^31: trellfit:badNiter.  What
% truncates to no iteration is not an error (see test_niter).
[e, ev] = tf_fixture ();
id = "trellfit:badNiter";
message = "niter must be a real numeric scalar.";
most = "; at most 2147483647 iterations are supported.";
tf_expect_errors ({
  "text",    {e, ev, "3"},    id, message
  "vector",  {e, ev, [1 2]},  id, message
  "empty",   {e, ev, []},     id, message
  "complex", {e, ev, 2 + 1i}, id, message
  "cell",    {e, ev, {2}},    id, message
  "logical", {e, ev, true},   id, message
  "struct",  {e, ev, struct("n", 2)}, id, message
  "2^31",         {e, ev, 2^31},         id, ["niter is 2147483648" most]
  "1e10",         {e, ev, 1e10},         id, ["niter is 10000000000" most]
  "int64(2^40)",  {e, ev, int64(2^40)},  id, ["niter is 1099511627776" most]
  "intmax int64", {e, ev, intmax("int64")}, id, ["niter is 9.2233720368547758e+18" most]
  "single 2^31",  {e, ev, single(2^31)}, id, ["niter is 2147483648" most]
  "Inf",          {e, ev, Inf},          id, ["niter is Inf" most]
});
tf_expect_accepted ({
  "uint8",   {e, ev, uint8(2)}
  "single",  {e, ev, single(2.5)}
  "sparse",  {e, ev, sparse(2)}
});

% The largest count, 2^31 - 1, starts a fit.  It runs in a child Octave of
% its own, killed as soon as the first iteration's dump appears.
octave = getenv ("TRELLFIT_OCTAVE");
work = tempname (pwd ());
mkdir (work);
code = "[e, ev] = tf_fixture (); trellfit (e, ev, 2^31 - 1);";
command = sprintf ('cd "%s" && exec "%s" %s --path "%s" --path "%s" --eval "%s" > child.txt 2>&1', ...
                   work, octave, getenv ("TRELLFIT_OCTAVE_FLAGS"), getenv ("TRELLFIT_TEST_DIR"), ...
                   fileparts (which ("trellfit")), code);
pid = system (command, false, "async");
unwind_protect
  started = false;
  for k = 1:600
    if (exist (fullfile (work, "psc.smpl"), "file"))
      started = true;
      break;
    end
    pause (0.1);
  end
unwind_protect_cleanup
  kill (pid, 9);
  waitpid (pid);
end_unwind_protect
assert (started, "niter 2^31 - 1 ran no iteration within a minute: %s", ...
        fileread (fullfile (work, "child.txt")));
confirm_recursive_rmdir (false, "local");
rmdir (work, "s");
