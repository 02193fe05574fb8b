% Model values that are odd but not malformed are the user's model: negative
% or non-finite probabilities, covariances of any magnitude, singular or
% non-finite ones.  Each fit runs to its end and returns a struct; where a
% total becomes zero or a value non-finite, the log-likelihood shows NaN.
[e, ev] = tf_fixture ();
tf_expect_accepted ({
  "negative symbol probability", {tf_set(e, "B{1}(2,3)", -0.1), ev, 2}
  "negative transition",         {tf_set(e, "A{2,1}(3,2)", -1), ev, 2}
  "negative prior",              {tf_set(e, "Pi{2}(3)", -0.5), ev, 2}
  "negative chain weight",       {tf_set(e, "T(1,2)", -0.25), ev, 2}
  "-Inf transition",             {tf_set(e, "A{1,1}(1,1)", -Inf), ev, 2}
  "NaN transition",              {tf_set(e, "A{1,2}(1,1)", NaN), ev, 2}
  "huge covariance",             {tf_set(e, "cov{2}(1,2,3)", 1e70), ev, 2}
  "tiny covariance",             {tf_set(e, "cov{2}(2,1,1)", -1e-70), ev, 2}
  "subnormal covariance",        {tf_set(e, "cov{2}(2,2,2)", 5e-324), ev, 2}
  "infinite covariance",         {tf_set(e, "cov{2}(1,1,2)", Inf), ev, 2}
  "NaN covariance",              {tf_set(e, "cov{2}(2,2,3)", NaN), ev, 2}
  "realmax covariance",          {tf_set(e, "cov{2}(:,:,1)", realmax * eye(2)), ev, 2}
  "singular covariance",         {tf_set(e, "cov{2}(:,:,1)", zeros(2)), ev, 2}
  "zero prior",                  {tf_set(e, "Pi{1}", [0 0]), ev, 2}
  "negative means",              {tf_set(e, "B{2}", -[1 2; 3 4; 5 6]), ev, 2}
  "probabilities above one",     {tf_set(e, "T", [5 5; 5 5]), ev, 2}
  "negative zero probability",   {tf_set(e, "Pi{1}(1)", -0), ev, 2}
});
