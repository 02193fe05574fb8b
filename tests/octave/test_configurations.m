% The three modules differ only in the backward pass (A full, B and C
% none) and in the compression of T (C only).  The first log-likelihood is
% the model's as given, the same in all three; A parts from B from the
% second iteration on, since its posteriors are smoothed; B and C share
% every step but the re-estimation of T, so after one iteration they agree
% in everything but T, and their second log-likelihoods differ.
for config = {"A", "B", "C"}
  three.(config{1}) = tf_run_in_config (config{1}, 3);
  one.(config{1}) = tf_run_in_config (config{1}, 1);
end
line = @(run, k) run.lines{k};

% left, right, what is compared, equal?
cases = {
  "A", "B", @(c) line (three.(c), 1), true
  "B", "C", @(c) line (three.(c), 1), true
  "A", "B", @(c) line (three.(c), 2), false
  "B", "C", @(c) line (three.(c), 2), false
  "A", "B", @(c) line (three.(c), 3), false
  "A", "B", @(c) one.(c).result.A,   false
  "A", "B", @(c) one.(c).result.B,   false
  "B", "C", @(c) one.(c).result.T,   false
  "B", "C", @(c) one.(c).result.A,   true
  "B", "C", @(c) one.(c).result.B,   true
  "B", "C", @(c) one.(c).result.cov, true
  "B", "C", @(c) one.(c).result.Pi,  true
};
for k = 1:rows (cases)
  [left, right, what, equal] = cases{k, :};
  same = isequaln (what (left), what (right));
  if (same != equal)
    error ("case %d: %s vs %s: expected %s, got %s (%s)", k, left, right, ...
           merge (equal, "equal", "different"), merge (same, "equal", "different"), func2str (what));
  end
end
for config = {"A", "B", "C"}
  assert (numel (three.(config{1}).lines), 3);
end
