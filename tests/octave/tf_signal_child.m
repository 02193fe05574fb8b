function [status, output] = tf_signal_child (signal, wait_for, delay, case_file)
  % Runs tf_child_fit (case_file) in a child Octave in the current folder
  % and sends it signal once the file wait_for exists ("-": at once) and
  % delay more seconds have passed (tf_signal_child.sh); returns its exit
  % status and everything it printed.
  test_dir = getenv ("TRELLFIT_TEST_DIR");
  octave = getenv ("TRELLFIT_OCTAVE");
  module_dir = fileparts (which ("trellfit"));
  command = sprintf (["bash '%s/tf_signal_child.sh' %s '%s' %g '%s' %s " ...
                      "--path '%s' --path '%s' " ...
                      "--eval \"tf_child_fit ('%s')\" 2>&1"],
                     test_dir, signal, wait_for, delay, octave, getenv ("TRELLFIT_OCTAVE_FLAGS"), ...
                     test_dir, module_dir, case_file);
  [~, output] = system (command);
  found = regexp (output, "status (\\d+)\\s*$", "tokens", "once");
  if (isempty (found))
    error ("tf_signal_child: no status from the driver:\n%s", output);
  end
  status = str2double (found{1});
end
