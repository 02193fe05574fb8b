function run = tf_run_in_config (config, niter)
  % The fixture fitted with niter iterations by one configuration's module,
  % in an Octave process of its own, so that no two modules ever share a
  % process.  Returns the printed lines and the result.
  octave = getenv ("TRELLFIT_OCTAVE");
  module_dir = getenv (["TRELLFIT_MODULE_DIR_" config]);
  flags = getenv ("TRELLFIT_OCTAVE_FLAGS");
  test_dir = getenv ("TRELLFIT_TEST_DIR");
  file = sprintf ("run_%s_%d.bin", config, niter);
  code = sprintf (["[e, ev] = tf_fixture (); [result, lines] = tf_fit (e, ev, %d); " ...
                   "save ('-binary', '%s', 'result', 'lines');"], niter, file);
  command = sprintf ('"%s" %s --path "%s" --path "%s" --eval "%s"', ...
                     octave, flags, test_dir, module_dir, code);
  [status, output] = system (command);
  if (status != 0)
    error ("configuration %s failed: %s", config, output);
  end
  run = load (file);
end
