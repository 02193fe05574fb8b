% niter must be a real numeric scalar: trellfit:badNiter.  Its value is
% never an error (see test_niter).
[e, ev] = tf_fixture ();
id = "trellfit:badNiter";
message = "niter must be a real numeric scalar.";
tf_expect_errors ({
  "text",    {e, ev, "3"},    id, message
  "vector",  {e, ev, [1 2]},  id, message
  "empty",   {e, ev, []},     id, message
  "complex", {e, ev, 2 + 1i}, id, message
  "cell",    {e, ev, {2}},    id, message
  "logical", {e, ev, true},   id, message
  "struct",  {e, ev, struct("n", 2)}, id, message
});
tf_expect_accepted ({
  "uint8",   {e, ev, uint8(2)}
  "single",  {e, ev, single(2.5)}
  "sparse",  {e, ev, sparse(2)}
});
