% A discrete symbol whose 0-based value, truncated toward zero as the
% engine does, falls outside 0 .. m-1: trellfit:badSymbol.  Chain 1 has
% three symbols, so exactly the values in (0, 4) are accepted.
[e, ev] = tf_fixture ();
id = "trellfit:badSymbol";
set_cell = @(i, t, value) subsasgn (ev, substruct ("{}", {i, t}), value);
range = "chain 1 has symbols 1 to 3, and NaN marks a missing one.";
tf_expect_errors ({
  "symbol 0",      {e, set_cell(1, 1, 0), 1},       id, ["ev{1,1} (chain 1, step 1) holds symbol 0; " range]
  "symbol 4",      {e, set_cell(1, 3, 4), 1},       id, ["ev{1,3} (chain 1, step 3) holds symbol 4; " range]
  "symbol -1",     {e, set_cell(1, 5, -1), 1},      id, ["ev{1,5} (chain 1, step 5) holds symbol -1; " range]
  "symbol Inf",    {e, set_cell(1, 2, Inf), 1},     id, ["ev{1,2} (chain 1, step 2) holds symbol Inf; " range]
  "symbol -Inf",   {e, set_cell(1, 2, -Inf), 1},    id, ["ev{1,2} (chain 1, step 2) holds symbol -Inf; " range]
  "symbol 1e-300", {e, set_cell(1, 6, 1e-300), 1},  id, ["ev{1,6} (chain 1, step 6) holds symbol 1e-300; " range]
  "first of several", {e, set_cell(1, 4, [5 1]), 1}, id, ["ev{1,4} (chain 1, step 4) holds symbol 5; " range]
});
tf_expect_accepted ({
  "symbol 0.5",        {e, set_cell(1, 1, 0.5), 1}
  "symbol 3.999",      {e, set_cell(1, 1, 3.999), 1}
  "symbol NaN",        {e, set_cell(1, 1, NaN), 1}
  "later values free", {e, set_cell(1, 1, [1 99 -5]), 1}
});
