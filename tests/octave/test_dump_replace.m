% psc.smpl is replaced by renaming a new file over it: whatever stands at
% the name is replaced, not written through, and a kill or another fit in
% the same folder never leaves anything but one whole dump there.
[engine, ev] = tf_fixture ();
clean = tf_fit (engine, ev, 2);
reference = fileread ("psc.smpl");
delete ("psc.smpl");
is_plain_file = @() system ("test -f psc.smpl && ! test -L psc.smpl") == 0;

% The new file has the permissions a plain fopen gives under the umask.
old_mask = umask (027);
tf_fit (engine, ev, 1);
fid = fopen ("fopen_made", "w");
fclose (fid);
assert (stat ("psc.smpl").mode, stat ("fopen_made").mode);
umask (old_mask);
delete ("psc.smpl");

% What stands at psc.smpl, made by a shell command, and the file it leads
% to, whose text must stay as it was (absent: must not come to exist).
cases = {
  % label                     made by                                                  leads to   its text
  "link to a file"            "printf 'keep\\n' > target && ln -s target psc.smpl"          "target"   "keep\n"
  "link into another folder"  "mkdir other && printf 'x\\n' > other/f && ln -s other/f psc.smpl"  "other/f"  "x\n"
  "dangling link"             "ln -s missing psc.smpl"                                   "missing"  "absent"
  "second name of a file"     "printf 'old\\n' > psc.smpl && ln psc.smpl second"            "second"   "old\n"
  "FIFO"                      "mkfifo psc.smpl"                                          ""         ""
};
for k = 1:rows (cases)
  [label, setup, other, other_text] = cases{k, :};
  folder = sprintf ("case%d", k);
  mkdir (folder);
  cd (folder);
  assert (system (setup) == 0, "%s: setup failed", label);
  result = tf_fit (engine, ev, 2);
  tf_expect_equal_structs (result, clean, label);
  assert (is_plain_file (), [label ": psc.smpl is not a plain file"]);
  assert (strcmp (fileread ("psc.smpl"), reference), label);
  if (strcmp (other_text, "absent"))
    assert (system (sprintf ("test -e '%s' || test -L '%s'", other, other)) != 0, [label ": made " other]);
  elseif (! isempty (other))
    assert (strcmp (fileread (other), other_text), [label ": changed " other]);
  end
  assert (isempty (glob ("psc.smpl.*")), label);
  cd ("..");
end

% SIGKILL at random moments of a long fit: psc.smpl is always one whole
% dump (or not there yet); only the unfinished new file may be left.
[engine, ev] = tf_long_fixture ([2 2], 20000);
L = columns (ev);
niter = 1e6;
mkdir ("kills");
cd ("kills");
save ("-binary", "case.mat", "engine", "ev", "niter");
rand ("seed", 7);
for kill = 1:5
  % The first kill may come before the first dump, the others after it.
  if (kill == 1)
    wait_for = "-";
  else
    wait_for = "psc.smpl";
  end
  [status, output] = tf_signal_child ("KILL", wait_for, 0.6 * rand (), "case.mat");
  assert (status == 137, "kill %d: status %d\n%s", kill, status, output);
  if (exist ("psc.smpl", "file"))
    dump = fileread ("psc.smpl");
    assert (numel (strfind (dump, "\n")) == 5 * (L + 2), "kill %d: psc.smpl is not whole", kill);
    assert (strcmp (dump(end-1:end), "\n\n"), "kill %d: psc.smpl is not whole", kill);
    delete ("psc.smpl");
  end
  leftovers = glob ("psc.smpl.*");
  assert (all (! cellfun (@isempty, regexp (leftovers, "^psc\\.smpl\\.[A-Za-z0-9]{6}\\.tmp$"))));
  cellfun (@delete, leftovers);
end
cd ("..");

% Two fits in one folder at once: the last file is one of the two, whole.
mkdir ("together");
cd ("together");
[engine, ev] = tf_long_fixture ([2 2], 5000);
niter = 40;
save ("-binary", "first.mat", "engine", "ev", "niter");
mkdir ("first");
cd ("first");
evalc ("trellfit (engine, ev, niter);");
first = fileread ("psc.smpl");
cd ("..");
[engine, ev] = tf_long_fixture ([3 2], 5000);
save ("-binary", "second.mat", "engine", "ev", "niter");
mkdir ("second");
cd ("second");
evalc ("trellfit (engine, ev, niter);");
second = fileread ("psc.smpl");
cd ("..");
child = @(case_file) sprintf (["'%s' %s " ...
                               "--path '%s' --path '%s' --eval \"tf_child_fit ('%s')\""],
                              getenv ("TRELLFIT_OCTAVE"), getenv ("TRELLFIT_OCTAVE_FLAGS"), getenv ("TRELLFIT_TEST_DIR"),
                              fileparts (which ("trellfit")), case_file);
% Their ends overlap by chance, so a few rounds.
for round = 1:3
  % Each child's output to a file of its own: lines written to one pipe
  % at once can interleave.
  [status, output] = system (sprintf ("%s > first.out 2>&1 & %s > second.out 2>&1 & wait", ...
                                      child ("first.mat"), child ("second.mat")));
  assert (status == 0, "two fits at once: status %d\n%s", status, output);
  for name = {"first.out", "second.out"}
    output = fileread (name{1});
    assert (numel (regexp (output, "^fit returned$", "lineanchors")) == 1, "two fits at once:\n%s", output);
  end
  final = fileread ("psc.smpl");
  assert (strcmp (final, first) || strcmp (final, second), "round %d: psc.smpl mixes the two fits", round);
end
cd ("..");
