% Model values that would take GSL outside what it can do without its
% error handler aborting the host: trellfit:badParameter.  Negative
% probabilities can drive a re-estimated covariance to any size, and GSL's
% SVD does not converge on covariances with entries beyond 1e60 or mixed
% with nonzero entries below 1e-60.
[e, ev] = tf_fixture ();
id = "trellfit:badParameter";
range = "covariance entries must be 0 or between 1e-60 and 1e+60 in magnitude.";
tf_expect_errors ({
  "negative symbol probability", {tf_set(e, "B{1}(2,3)", -0.1), ev, 1},   id, "bnet.B{1}(2,3) is -0.1; symbol probabilities must not be negative."
  "negative transition",         {tf_set(e, "A{2,1}(3,2)", -1), ev, 1},   id, "bnet.A{2,1}(3,2) is -1; transition probabilities must not be negative."
  "negative prior",              {tf_set(e, "Pi{2}(3)", -0.5), ev, 1},    id, "bnet.Pi{2}(3) is -0.5; initial probabilities must not be negative."
  "negative chain weight",       {tf_set(e, "T(1,2)", -0.25), ev, 1},     id, "bnet.T(1,2) is -0.25; chain weights must not be negative."
  "-Inf transition",             {tf_set(e, "A{1,1}(1,1)", -Inf), ev, 1}, id, "bnet.A{1,1}(1,1) is -Inf; transition probabilities must not be negative."
  "huge covariance",             {tf_set(e, "cov{2}(1,2,3)", 1e70), ev, 1}, id, ["bnet.cov{2}(1,2,3) is 1e+70; " range]
  "tiny covariance",             {tf_set(e, "cov{2}(2,1,1)", -1e-70), ev, 1}, id, ["bnet.cov{2}(2,1,1) is -1e-70; " range]
  "subnormal covariance",        {tf_set(e, "cov{2}(2,2,2)", 5e-324), ev, 1}, id, ["bnet.cov{2}(2,2,2) is 4.94065645841247e-324; " range]
  "infinite covariance",         {tf_set(e, "cov{2}(1,1,2)", Inf), ev, 1}, id, ["bnet.cov{2}(1,1,2) is Inf; " range]
  "NaN covariance",              {tf_set(e, "cov{2}(2,2,3)", NaN), ev, 1}, id, ["bnet.cov{2}(2,2,3) is NaN; " range]
});

% Finite but odd values are the user's model: they run to the end.
tf_expect_accepted ({
  "singular covariance",       {tf_set(e, "cov{2}(:,:,1)", zeros(2)), ev, 2}
  "zero prior",                {tf_set(e, "Pi{1}", [0 0]), ev, 2}
  "covariance bounds",         {tf_set(tf_set(e, "cov{2}(1,2,1)", 1e-60), "cov{2}(2,1,1)", 1e60), ev, 2}
  "negative means",            {tf_set(e, "B{2}", -[1 2; 3 4; 5 6]), ev, 2}
  "probabilities above one",   {tf_set(e, "T", [5 5; 5 5]), ev, 2}
  "negative zero probability", {tf_set(e, "Pi{1}(1)", -0), ev, 2}
  "NaN transition",            {tf_set(e, "A{1,2}(1,1)", NaN), ev, 2}
});
