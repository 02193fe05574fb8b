% Sizes whose allocation could fail inside GSL (which would abort the
% host) or that do not fit the engine's int arguments: trellfit:tooLarge.
[e, ev] = tf_fixture ();
id = "trellfit:tooLarge";
tf_expect_errors ({
  "count beyond int32", {tf_set(e, "n_states(1)", 3e9), ev, 1}, id, "bnet.n_states(1) is 3000000000; counts above 2147483647 are not supported."
  "states beyond int32 together", {tf_set(e, "n_states", [2e9 2e9]), ev, 1}, id, "the chains have 4000000000 states together; at most 2147483647 are supported."
  "nchains beyond int32", {tf_set(e, "nchains", 2^31), ev, 1}, id, "bnet.nchains is 2147483648; counts above 2147483647 are not supported."
});
% The working-memory ceiling is what this process can get now: at most the
% machine's available memory.  A million states need S x S matrices of
% 7.3 TiB each, more than any machine has; the need in the message is the
% estimate, ruled by seven such matrices (the model's four, the E-step's
% transition counts, the block that carries A{1,1} across, and A in the
% result), the rest being below 1e-5 of it.
try
  trellfit (tf_set (e, "n_states", [1e6 3]), ev, 1);
  error ("no error for a million states");
catch err
  assert (err.identifier, id);
  figures = regexp (err.message, ["^trellfit: this model and evidence need about " ...
            "(\\d+) MiB of working memory; (\\d+) MiB are available to this process\\.$"], ...
            "tokens", "once");
  assert (! isempty (figures), err.message);
  need_mib = str2double (figures{1});
  ceiling_mib = str2double (figures{2});
  matrix_mib = (1e6 + 3)^2 * 8 / 2^20;
  assert (need_mib >= 7 * 1e12 * 8 / 2^20 && need_mib <= 7 * matrix_mib * (1 + 1e-5), err.message);
  % Other tests running beside this one move the machine's figure between
  % the call and this reading; 1 GiB covers them.
  meminfo = fileread ("/proc/meminfo");
  available_mib = str2double (regexp (meminfo, "MemAvailable:\\s*(\\d+)", "tokens", "once"){1}) / 1024;
  assert (ceiling_mib <= available_mib + 1024, err.message);
end
% Just below the ceiling nothing is refused for size: the call gets as far
% as the cells that do not match the new counts.
try
  trellfit (tf_set (e, "n_states", [2000 3]), ev, 1);
catch err
  assert (err.identifier, "trellfit:badField");
end
