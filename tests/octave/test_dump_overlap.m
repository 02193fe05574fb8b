% With threads allowed the dump's file write runs beside the next steps of
% the fit; psc.smpl, the warnings and the interrupted fit must read the same
% as when every dump is written on the calling thread (TRELLFIT_THREADS=1).
overlapped = "4";
alone = "1";
unwind_protect
  % The same bytes, for short and long evidence, and the same result.
  for L = [1 7 3000]
    [engine, ev] = tf_long_fixture ([3 2], L);
    setenv ("TRELLFIT_THREADS", alone);
    serial = tf_fit (engine, ev, 3);
    expected = fileread ("psc.smpl");
    delete ("psc.smpl");
    setenv ("TRELLFIT_THREADS", overlapped);
    [threaded, lines] = tf_fit (engine, ev, 3);
    assert (strcmp (fileread ("psc.smpl"), expected), "L = %d: psc.smpl differs", L);
    assert (numel (lines), 3);
    tf_expect_equal_structs (threaded, serial, sprintf ("L = %d", L));
    assert (isempty (glob ("psc.smpl.*")), "L = %d: a temporary file is left", L);
  end

  % A directory in the way: every lost dump counted once, in the same
  % warning.
  [engine, ev] = tf_long_fixture ([3 2], 3000);
  delete ("psc.smpl");
  mkdir ("psc.smpl");
  setenv ("TRELLFIT_THREADS", overlapped);
  lastwarn ("");
  [~, ~, output] = tf_fit (engine, ev, 3);
  [message, id] = lastwarn ();
  assert (id, "trellfit:dumpFile");
  assert (message, ["trellfit: psc.smpl could not be written in 3 of 3 iterations; " ...
                    "the fit went on without those dumps."]);
  assert (numel (strfind (output, "warning: trellfit:")), 1);
  assert (numel (regexp (output, "^iteration \\d+, ll=", "lineanchors")), 3);
  assert (isempty (glob ("psc.smpl.*")), "a temporary file is left beside the directory");
  rmdir ("psc.smpl");

  % Ctrl-C while a write may be outstanding: psc.smpl is the whole dump of
  % the last completed iteration, as the calling thread alone writes it.
  mkdir ("interrupt");
  cd ("interrupt");
  [engine, ev] = tf_long_fixture ([2 2], 20000);
  L = columns (ev);
  niter = 1e6;
  save ("-binary", "case.mat", "engine", "ev", "niter");
  setenv ("TRELLFIT_THREADS", overlapped);
  [status, output] = tf_signal_child ("INT", "psc.smpl", 0.5, "case.mat");
  assert (status == 0, "the child ended with status %d:\n%s", status, output);
  found = regexp (output, ["^caught trellfit:interrupted: trellfit: interrupted after " ...
                           "iteration (\\d+) of 1000000$"], "tokens", "once", "lineanchors");
  assert (! isempty (found), "no trellfit:interrupted:\n%s", output);
  completed = str2double (found{1});
  assert (isempty (glob ("psc.smpl.*")), "the temporary file is left");
  if (completed > 0)
    dump = fileread ("psc.smpl");
    assert (numel (strfind (dump, "\n")) == 5 * (L + 2), "psc.smpl is not whole");
    mkdir ("alone");
    cd ("alone");
    setenv ("TRELLFIT_THREADS", alone);
    evalc ("trellfit (engine, ev, completed);");
    assert (strcmp (dump, fileread ("psc.smpl")), "psc.smpl is not the last whole dump");
    cd ("..");
  end
  cd ("..");
unwind_protect_cleanup
  unsetenv ("TRELLFIT_THREADS");
end_unwind_protect
