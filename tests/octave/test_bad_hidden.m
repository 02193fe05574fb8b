% The known-state matrix (read only with exactly four inputs): not a real
% double array, too few elements, or a state whose 0-based value,
% truncated toward zero, falls outside 0 .. n-1: trellfit:badHidden.
[e, ev, hidden] = tf_fixture ();
id = "trellfit:badHidden";
with = @(i, t, value) subsasgn (hidden, substruct ("()", {i, t}), value);
chain1 = "chain 1 has states 1 to 2, and NaN marks a state not given.";
chain2 = "chain 2 has states 1 to 3, and NaN marks a state not given.";
flat = reshape (hidden, 1, []);
flat(3) = 5;
tf_expect_errors ({
  "text",          {e, ev, 1, "ab"},               id, "hidden must be a real double array of known states, NaN where a state is not given."
  "int32",         {e, ev, 1, int32(hidden)},      id, "hidden must be a real double array of known states, NaN where a state is not given."
  "cell",          {e, ev, 1, num2cell(hidden)},   id, "hidden must be a real double array of known states, NaN where a state is not given."
  "too few",       {e, ev, 1, NaN(2, 3)},          id, "hidden has 6 elements; it needs one per cell of ev, 12."
  "empty",         {e, ev, 1, []},                 id, "hidden has 0 elements; it needs one per cell of ev, 12."
  "state 4 of 3",  {e, ev, 1, with(2, 4, 4)},      id, ["hidden(2,4) (chain 2, step 4) is 4; " chain2]
  "state 0",       {e, ev, 1, with(1, 1, 0)},      id, ["hidden(1,1) (chain 1, step 1) is 0; " chain1]
  "state -Inf",    {e, ev, 1, with(1, 6, -Inf)},   id, ["hidden(1,6) (chain 1, step 6) is -Inf; " chain1]
  "state 3 of 2",  {e, ev, 1, with(1, 3, 3)},      id, ["hidden(1,3) (chain 1, step 3) is 3; " chain1]
  "other shape",   {e, ev, 1, flat},               id, ["hidden(3) (chain 1, step 2) is 5; " chain1]
});
tf_expect_accepted ({
  "state 3.5 of 3",              {e, ev, 1, with(2, 1, 3.5)}
  "all NaN",                     {e, ev, 1, NaN(2, 6)}
  "more elements than needed",   {e, ev, 1, [hidden, NaN(2, 4)]}
  "fifth input: fourth ignored", {e, ev, 1, "ab", 0}
});
