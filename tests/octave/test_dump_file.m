% psc.smpl is rewritten on every iteration with that iteration's tables,
% and a dump file that cannot be opened costs one warning, not the fit.
[engine, ev] = tf_fixture ();
L = columns (ev);
S = 5;

% After three iterations the file holds what the third E-step saw: the
% same bytes as one iteration on the model after two.  The returned model
% is the one after the third M-step; the last line printed belongs to the
% model after the second.
[after3, lines3] = tf_fit (engine, ev, 3);
dump3 = fileread ("psc.smpl");
after2 = tf_fit (engine, ev, 2);
[again, lines1] = tf_fit (struct ("bnet", after2), ev, 1);
assert (strcmp (fileread ("psc.smpl"), dump3));
tf_expect_equal_structs (after3, again, "three iterations vs two and one");
assert (tf_printed_loglik (lines3{3}), tf_printed_loglik (lines1{1}));

% The file's shape: five blocks of a heading, L lines of S values and an
% empty line.
text_lines = strsplit (dump3, "\n", "CollapseDelimiters", false);
assert (numel (text_lines) - 1, 5 * (L + 2));
headings = {"#### obslik ####", "#### alpha ####", "#### scale ####", "#### beta ####", ...
            "#### gamma ####"};
for b = 1:5
  first = (b - 1) * (L + 2) + 1;
  assert (text_lines{first}, headings{b});
  for t = 1:L
    assert (numel (str2num (text_lines{first + t})), S);
  end
  assert (text_lines{first + L + 1}, "");
end

% A directory in the way: every iteration still runs and prints, one
% warning says how many dumps were lost, and the result is the same as
% with a writable file.
clean = tf_fit (engine, ev, 2);
delete ("psc.smpl");
mkdir ("psc.smpl");
lastwarn ("");
[blocked, lines, output] = tf_fit (engine, ev, 2);
[message, id] = lastwarn ();
assert (id, "trellfit:dumpFile");
assert (message, ["trellfit: psc.smpl could not be written in 2 of 2 iterations; " ...
                  "the fit went on without those dumps."]);
assert (numel (strfind (output, "warning: trellfit:")), 1);
assert (numel (regexp (output, "^iteration \\d+, ll=", "lineanchors")), 2);
tf_expect_equal_structs (blocked, clean, "fit with an unwritable dump file");
assert (isfolder ("psc.smpl"));

% A warning turned into an error still leaves the host intact and the
% next call working.
warning ("error", "trellfit:dumpFile");
try
  evalc ("trellfit (engine, ev, 1);");
  error ("the warning was not raised");
catch err
  assert (err.identifier, "trellfit:dumpFile");
end
warning ("on", "trellfit:dumpFile");
rmdir ("psc.smpl");
tf_expect_equal_structs (tf_fit (engine, ev, 2), clean, "fit after the failed one");
