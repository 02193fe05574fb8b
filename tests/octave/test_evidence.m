% Evidence and known states as the E-step sees them, read back from the
% obslik table of the first dump: a discrete chain's block at step t is
% column (symbol) of its B, a missing symbol gives 1e-6 to every state, and
% a known state makes the block one-hot.
[engine, ev, hidden] = tf_fixture ();
B1 = engine.bnet.B{1};
chain1 = 1:2;
chain2 = 3:5;
% The dump prints six decimals: half a unit of the last digit.
tolerance = 5e-7;

tf_fit (engine, ev, 1);
plain_dump = fileread ("psc.smpl");
obslik = tf_read_dump ("psc.smpl").obslik;
assert (obslik(1, chain1), B1(:, 1)', tolerance);   % symbol 1 -> column 1
assert (obslik(2, chain1), B1(:, 3)', tolerance);   % symbol 3 -> column 3
assert (obslik(3, chain1), B1(:, 2)', tolerance);
assert (obslik(4, chain1), [1e-6 1e-6], tolerance); % NaN: missing

% Symbols are truncated toward zero after the shift to 0-based, as the
% engine does, so values inside (0, m + 1) select a column.
for c = {2.7, 2; 3.99, 3; 0.5, 1; 1, 1}'
  [value, column] = c{:};
  shifted = ev;
  shifted{1, 1} = value;
  tf_fit (engine, shifted, 1);
  obslik = tf_read_dump ("psc.smpl").obslik;
  assert (obslik(1, chain1), B1(:, column)', tolerance);
end

% Only the first value of a discrete cell, and the first m of a continuous
% one, are read; a column vector reads like a row.  Each variant gives the
% same dump, byte for byte.
variants = {
  "discrete cell of several values",  1, 3, [2 1 3]
  "continuous cell with a third value", 2, 4, [2.1 0.9 99]
  "continuous cell as a column",       2, 6, [1.1; -1.2]
};
for k = 1:rows (variants)
  [label, i, t, value] = variants{k, :};
  changed = ev;
  changed{i, t} = value;
  tf_fit (engine, changed, 1);
  assert (strcmp (fileread ("psc.smpl"), plain_dump), label);
end

% [1.5 NaN] in the 2-d chain is missing as a whole: the log-likelihood is
% that of a missing observation at that step (tolerance as in
% test_orientation: the progress line's six decimals).
partial = ev;
partial{2, 2} = [1.5 NaN];
[~, lines] = tf_fit (engine, partial, 1);
assert (abs (tf_printed_loglik (lines{1}) - tf_reference_loglik (engine.bnet, partial)) <= tolerance);
all_missing = ev;
all_missing{2, 2} = [NaN NaN];
[~, missing_lines] = tf_fit (engine, all_missing, 1);
assert (missing_lines, lines);

% Known states are 1-based: hidden(1,2) = 2 clamps chain 1 to its second
% state at step 2, hidden(2,5) = 1 chain 2 to its first at step 5; NaN
% leaves every other block as the observations made it.
tf_fit (engine, ev, 1, hidden);
clamped = tf_read_dump ("psc.smpl").obslik;
unclamped = tf_read_dump_text (plain_dump).obslik;
assert (clamped(2, chain1), [0 1]);
assert (clamped(5, chain2), [1 0 0]);
others = true (size (clamped));
others(2, chain1) = false;
others(5, chain2) = false;
assert (clamped(others), unclamped(others));

% Values the host keeps in other forms than a plain matrix (a range, the
% index find returns, one array shared by many cells, a 1x1 slice) are read
% as the plain matrix of the same values: each pair gives the same dump,
% byte for byte.
% (Inside the braces a space would split a call into two cells.)
slices = mat2cell ([3 1], 1, [1 1]);
forms = {
  "continuous range",           2, 5, [1 2], 1:2
  "continuous index from find", 2, 5, [2 3], find([0 1 1])
  "discrete range",             1, 3, 2,     2:2
  "discrete index from find",   1, 3, 2,     find([0 1])
  "discrete 1x1 slice",         1, 5, 3,     slices{1}
};
for k = 1:rows (forms)
  [label, i, t, plain, other] = forms{k, :};
  changed = ev;
  changed{i, t} = plain;
  tf_fit (engine, changed, 1, hidden);
  plain_form = fileread ("psc.smpl");
  changed{i, t} = other;
  tf_fit (engine, changed, 1, hidden);
  assert (strcmp (fileread ("psc.smpl"), plain_form), label);
end
shared = ev;
shared(2, :) = {[0.5 -0.5]};
shared(1, :) = {2};
tf_fit (engine, shared, 1, hidden);
shared_dump = fileread ("psc.smpl");
for t = 1:columns (ev)
  shared{1, t} = 2 + 0;
  shared{2, t} = [0.5 -0.5] + 0;
end
tf_fit (engine, shared, 1, hidden);
assert (strcmp (fileread ("psc.smpl"), shared_dump), "one array shared by every cell");
