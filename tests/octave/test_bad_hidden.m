% The known-state matrix (read only with exactly four inputs): not a real
% double array, not shaped as ev is, or a state whose 0-based value,
% truncated toward zero, falls outside 0 .. n-1: trellfit:badHidden.
[e, ev, hidden] = tf_fixture ();
id = "trellfit:badHidden";
with = @(i, t, value) subsasgn (hidden, substruct ("()", {i, t}), value);
chain1 = "chain 1 has states 1 to 2, and NaN marks a state not given.";
chain2 = "chain 2 has states 1 to 3, and NaN marks a state not given.";
shape = "ev has 2 rows and 6 columns, so it must be 2x6.";
tf_expect_errors ({
  "text",          {e, ev, 1, "ab"},               id, "hidden must be a real double array of known states, NaN where a state is not given."
  "int32",         {e, ev, 1, int32(hidden)},      id, "hidden must be a real double array of known states, NaN where a state is not given."
  "cell",          {e, ev, 1, num2cell(hidden)},   id, "hidden must be a real double array of known states, NaN where a state is not given."
  "too few",       {e, ev, 1, NaN(2, 3)},          id, ["hidden is 2x3; " shape]
  "empty",         {e, ev, 1, []},                 id, ["hidden is 0x0; " shape]
  "transposed",    {e, ev, 1, hidden'},            id, ["hidden is 6x2; " shape]
  "extra columns", {e, ev, 1, [hidden, NaN(2, 4)]}, id, ["hidden is 2x10; " shape]
  "extra row",     {e, ev, 1, [hidden; NaN(1, 6)]}, id, ["hidden is 3x6; " shape]
  "as a row",      {e, ev, 1, hidden(:)'},         id, ["hidden is 1x12; " shape]
  "two pages",     {e, ev, 1, cat(3, hidden, hidden)}, id, ["hidden is 2x6x2; " shape]
  "state 4 of 3",  {e, ev, 1, with(2, 4, 4)},      id, ["hidden(2,4) (chain 2, step 4) is 4; " chain2]
  "state 0",       {e, ev, 1, with(1, 1, 0)},      id, ["hidden(1,1) (chain 1, step 1) is 0; " chain1]
  "state -Inf",    {e, ev, 1, with(1, 6, -Inf)},   id, ["hidden(1,6) (chain 1, step 6) is -Inf; " chain1]
  "state 3 of 2",  {e, ev, 1, with(1, 3, 3)},      id, ["hidden(1,3) (chain 1, step 3) is 3; " chain1]
});
tf_expect_accepted ({
  "state 3.5 of 3",              {e, ev, 1, with(2, 1, 3.5)}
  "all NaN",                     {e, ev, 1, NaN(2, 6)}
  "fifth input: fourth ignored", {e, ev, 1, "ab", 0}
});

% Where hidden's shape is a vector (one chain, or one step), a row, a
% column or a 1x1xL array of the same length will do; a state in one that
% is not N x L is named by its linear index.
lone = struct ("bnet", struct ("nchains", 1, "n_states", 2, "m_outputs", 3, "o_type", "d", ...
               "Pi", {{[0.6 0.4]}}, "B", {e.bnet.B(1)}, "A", {e.bnet.A(1,1)}, "T", 1));
lone_ev = ev(1, :);
column = NaN (6, 1);
column(2) = 2;
bad_column = column;
bad_column(3) = 5;
tf_expect_errors ({
  "one chain: 2x3",          {lone, lone_ev, 1, NaN(2, 3)}, id, "hidden is 2x3; ev has 1 row and 6 columns, so it must be 1x6 (or any vector of 6 values)."
  "one chain: 5 steps",      {lone, lone_ev, 1, NaN(5, 1)}, id, "hidden is 5x1; ev has 1 row and 6 columns, so it must be 1x6 (or any vector of 6 values)."
  "one chain: column, state 5", {lone, lone_ev, 1, bad_column}, id, ["hidden(3) (chain 1, step 3) is 5; " chain1]
  "one step: 2x2",           {e, ev(:, 1), 1, NaN(2, 2)},   id, "hidden is 2x2; ev has 2 rows and 1 column, so it must be 2x1 (or any vector of 2 values)."
});
tf_expect_accepted ({
  "one chain: a row",      {lone, lone_ev, 1, column'}
  "one chain: a column",   {lone, lone_ev, 1, column}
  "one chain: 1x1x6",      {lone, lone_ev, 1, reshape(column, 1, 1, 6)}
  "one step: a row",       {e, ev(:, 1), 1, [NaN 1]}
});
