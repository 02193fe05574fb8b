% Call forms: too few inputs, a first input without bnet, more than one
% output, three, four and five inputs, and a call used as a statement.
[engine, ev, hidden] = tf_fixture ();
usage = "usage: bnet = trellfit(engine,ev,niter).";
no_bnet = "influence_inf_engine does not have field bnet.";

% The two fixed-text errors keep their texts, carry no identifier, and come
% before any other input is looked at, so garbage there changes nothing.
tf_expect_errors ({
  "no inputs",                 {},                               "", usage
  "one input",                 {engine},                         "", usage
  "two inputs",                {engine, ev},                     "", usage
  "two garbage inputs",        {"x", {}},                        "", usage
  "struct without bnet",       {struct("x", 1), ev, 1},          "", no_bnet
  "first input a number",      {3, ev, 1},                       "", no_bnet
  "first input a string",      {"engine", ev, 1},                "", no_bnet
  "first input a cell",        {{engine}, ev, 1},                "", no_bnet
  "empty struct array",        {struct("bnet", {}), ev, 1},      "", no_bnet
  "no bnet, garbage after it", {struct("x", 1), "ev", "niter"},  "", no_bnet
});

% More than one output: only the first slot could be filled, so the call
% is refused before anything runs (no psc.smpl), even with inputs that
% would be refused later.  The two fixed errors still come first.
too_many = "trellfit:tooManyOutputs";
tf_expect_errors ({
  "two outputs",               {engine, ev, 2},                  too_many, "only one output is returned; 2 were requested."
  "two outputs, bad ev",       {engine, "ev", 2},                too_many, "only one output is returned; 2 were requested."
  "two outputs, no bnet",      {struct("x", 1), ev, 2},          "", no_bnet
  "two outputs, two inputs",   {engine, ev},                     "", usage
}, 2);
tf_expect_errors ({
  "three outputs",             {engine, ev, 2, hidden},          too_many, "only one output is returned; 3 were requested."
}, 3);

% Three inputs: no state is clamped, the same as an all-NaN hidden matrix.
[three, lines3] = tf_fit (engine, ev, 2);
[all_nan, lines_nan] = tf_fit (engine, ev, 2, NaN (2, 6));
tf_expect_equal_structs (all_nan, three, "all-NaN hidden vs three inputs");
assert (lines_nan, lines3);

% Four inputs: the known states change the fit from the first line on.
[four, lines4] = tf_fit (engine, ev, 2, hidden);
assert (! strcmp (lines4{1}, lines3{1}));
assert (! isequal (four.A, three.A));

% Five or more inputs: the fourth is ignored, even when it is not valid.
[five, lines5] = tf_fit (engine, ev, 2, hidden, "ignored");
tf_expect_equal_structs (five, three, "five inputs vs three");
assert (lines5, lines3);
[six, lines6] = tf_fit (engine, ev, 2, "not a matrix", 1, 2);
tf_expect_equal_structs (six, three, "six inputs vs three");
assert (lines6, lines3);

% A call used as a statement still fills the first output slot (with no
% iteration it prints nothing, so no capture is needed).
clear ans;
trellfit (engine, ev, 0);
assert (isstruct (ans));
tf_expect_equal_structs (ans, trellfit (engine, ev, 0), "statement call");
