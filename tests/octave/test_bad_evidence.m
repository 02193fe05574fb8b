% ev not laid out as N rows of time steps, or a cell that cannot supply its
% chain's values: trellfit:badEvidence, naming chain and step.
[e, ev] = tf_fixture ();
id = "trellfit:badEvidence";
set_cell = @(i, t, value) subsasgn (ev, substruct ("{}", {i, t}), value);
tf_expect_errors ({
  "ev numeric",           {e, [1 2 3; 4 5 6], 1},               id, "ev must be a cell array with one row per chain and one column per time step."
  "ev three rows",        {e, [ev; ev(1, :)], 1},               id, "ev has 3 rows; it needs one per chain, 2."
  "ev transposed",        {e, ev', 1},                          id, "ev has 6 rows; it needs one per chain, 2."
  "ev no columns",        {e, cell(2, 0), 1},                   id, "ev has no columns; it needs one per time step, at least one."
  "discrete cell text",   {e, set_cell(1, 2, "a"), 1},          id, "ev{1,2} (chain 1, step 2) must be a real double array with at least 1 value."
  "discrete cell empty",  {e, set_cell(1, 6, []), 1},           id, "ev{1,6} (chain 1, step 6) must be a real double array with at least 1 value."
  "discrete cell int8",   {e, set_cell(1, 1, int8(1)), 1},      id, "ev{1,1} (chain 1, step 1) must be a real double array with at least 1 value."
  "continuous too short", {e, set_cell(2, 3, 1.5), 1},          id, "ev{2,3} (chain 2, step 3) must be a real double array with at least 2 values."
  "continuous complex",   {e, set_cell(2, 1, [1 2i]), 1},       id, "ev{2,1} (chain 2, step 1) must be a real double array with at least 2 values."
  "continuous cell",      {e, set_cell(2, 2, {1, 2}), 1},       id, "ev{2,2} (chain 2, step 2) must be a real double array with at least 2 values."
});
tf_expect_accepted ({
  "continuous huge",         {e, set_cell(2, 5, [1e300 -1e300]), 2}
  "continuous Inf",          {e, set_cell(2, 4, [1 Inf]), 2}
  "continuous all missing",  {e, set_cell(2, 5, [NaN NaN]), 1}
  "a third value ignored",   {e, set_cell(2, 5, [0 0 Inf]), 1}
});
