% Ctrl-C (SIGINT) stops a fit: the call raises trellfit:interrupted, which
% counts the iterations it completed; the session goes on; and psc.smpl
% holds the dump of the last completed iteration, the same as a fit of
% that many iterations leaves.  The child gets the signal once the first
% dump is in place.
cases = {
  % label                           n_states  L      seconds after the first dump
  "many short iterations"           [2 2]     20000  0.5
  "iterations of about a second"    150       20000  0.3
};
niter = 1e6;
for k = 1:rows (cases)
  [label, n_states, L, delay] = cases{k, :};
  folder = sprintf ("case%d", k);
  mkdir (folder);
  cd (folder);
  [engine, ev] = tf_long_fixture (n_states, L);
  save ("-binary", "case.mat", "engine", "ev", "niter");
  [status, output] = tf_signal_child ("INT", "psc.smpl", delay, "case.mat");
  if (status != 0)
    error ("%s: the child ended with status %d:\n%s", label, status, output);
  end
  found = regexp (output, ["^caught trellfit:interrupted: trellfit: interrupted after " ...
                           "iteration (\\d+) of 1000000$"], "tokens", "once", "lineanchors");
  if (isempty (found))
    error ("%s: no trellfit:interrupted:\n%s", label, output);
  end
  completed = str2double (found{1});
  % The progress lines of the long fit, not of the small one after it.
  printed = regexp (output(1:strfind (output, "caught trellfit:")), "^iteration (\\d+), ll=", ...
                    "tokens", "lineanchors");
  assert (numel (printed) == completed, "%s: %d progress lines", label, numel (printed));
  assert (str2double (printed{end}{1}) == completed - 1, "%s: last progress line", label);
  assert (! isempty (regexp (output, "^small fit ran: \\d+ chains$", "lineanchors")), label);

  assert (isempty (glob ("psc.smpl.*")), "%s: the temporary file is left", label);
  if (completed == 0)
    % Only a machine too busy to write the first dump within the driver's
    % bound gets here: then there is no dump at all.
    assert (! exist ("psc.smpl", "file"), "%s: a dump without a completed iteration", label);
    cd ("..");
    continue;
  end
  dump = fileread ("psc.smpl");
  assert (numel (strfind (dump, "\n")) == 5 * (L + 2), "%s: psc.smpl is not whole", label);
  mkdir ("alone");
  cd ("alone");
  evalc ("trellfit (engine, ev, completed);");
  assert (strcmp (dump, fileread ("psc.smpl")), [label ": psc.smpl is not the last whole dump"]);
  cd ("../..");
end

% SIGTERM (the end of a batch job): Octave saves the workspace and exits as
% it does outside a call, now rather than when the fit would have ended;
% psc.smpl stays whole and the temporary file is gone.
mkdir ("term");
cd ("term");
[engine, ev] = tf_long_fixture ([2 2], 20000);
L = columns (ev);
save ("-binary", "case.mat", "engine", "ev", "niter");
[status, output] = tf_signal_child ("TERM", "psc.smpl", 0.3, "case.mat");
assert (status == 1 && ! isempty (strfind (output, "fatal: caught signal Terminated")), ...
        "SIGTERM: status %d:\n%s", status, output);
assert (isempty (strfind (output, "small fit ran")), "SIGTERM: the session went on");
assert (numel (strfind (fileread ("psc.smpl"), "\n")) == 5 * (L + 2), "SIGTERM: psc.smpl is not whole");
assert (isempty (glob ("psc.smpl.*")), "SIGTERM: the temporary file is left");
cd ("..");
