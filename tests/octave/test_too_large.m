% Sizes whose allocation could fail inside GSL (which would abort the
% host) or that do not fit the engine's int arguments: trellfit:tooLarge.
[e, ev] = tf_fixture ();
id = "trellfit:tooLarge";
tf_expect_errors ({
  "count beyond int32", {tf_set(e, "n_states(1)", 3e9), ev, 1}, id, "bnet.n_states(1) is 3000000000; counts above 2147483647 are not supported."
  "states beyond int32 together", {tf_set(e, "n_states", [2e9 2e9]), ev, 1}, id, "the chains have 4000000000 states together; at most 2147483647 are supported."
  "nchains beyond int32", {tf_set(e, "nchains", 2^31), ev, 1}, id, "bnet.nchains is 2147483648; counts above 2147483647 are not supported."
});
% The working-memory ceiling: 2 GiB.  Forty thousand states need S x S
% matrices of 12 GiB each; the figure in the message is the estimate.
try
  trellfit (tf_set (e, "n_states", [40000 3]), ev, 1);
  error ("no error for 40000 states");
catch err
  assert (err.identifier, id);
  assert (! isempty (regexp (err.message, ["^trellfit: this model and evidence need about " ...
          "\\d+ MiB of working memory; at most 2048 MiB are supported\\.$"], "once")), err.message);
end
% Just below the ceiling nothing is refused for size: the call gets as far
% as the cells that do not match the new counts.
try
  trellfit (tf_set (e, "n_states", [2000 3]), ev, 1);
catch err
  assert (err.identifier, "trellfit:badField");
end
