% A fit whose log-likelihood stops being finite says so once, after the
% call has freed everything: the first iteration, chain and step where a
% forward total vanished or stopped being finite, and why.  The printed
% numbers, the dump and the result stay as the model makes them.

% One continuous chain at 0 and 10 with a spread of 0.05, and one reading of
% 5.5 halfway.  The first M-step fits both states so tightly (variance
% about 0.012, the ridge included) that 5.5 lies over 40 standard
% deviations from each: its density underflows to 0 under both, and so
% does the forward total there.  L = 40000 keeps the outlier's own share of
% the variance small enough for that.
L = 40000;
t = 1:L;
x = 10 * mod (floor ((t - 1) / 50), 2) + 0.05 * sin (7.1 * t);
x(L / 2) = 5.5;
outlier.bnet = struct ("nchains", 1, "n_states", 2, "m_outputs", 1, "o_type", "c", ...
                       "Pi", {{[0.5 0.5]}}, "B", {{[0; 10]}}, "cov", {{cat(3, 1, 1)}}, ...
                       "A", {{[0.98 0.02; 0.02 0.98]}}, "T", 1);
outlier_ev = num2cell (x);
lastwarn ("");
[result, lines, output] = tf_fit (outlier, outlier_ev, 3);
[message, id] = lastwarn ();
assert (id, "trellfit:notFinite");
assert (message, ["trellfit: iteration 1: every state gives ev{1,20000} a likelihood of 0, " ...
                  "so the forward total of chain 1 at step 20000 is 0; the log-likelihood is " ...
                  "NaN from iteration 1 on, and the returned model is NaN throughout."]);
assert (numel (strfind (output, "warning: trellfit:")), 1);
assert (isfinite (tf_printed_loglik (lines{1})), lines{1});
assert (! isempty (regexp (lines{2}, "^iteration 1, ll=-?nan$")), lines{2});
assert (! isempty (regexp (lines{3}, "^iteration 2, ll=-?nan$")), lines{3});
assert (all (isnan (result.B{1}(:))) && all (isnan (result.cov{1}(:))));

% The causes the warning tells apart, each in the words of the call; the
% fixture is two chains (discrete, continuous) over six steps.
[e, ev] = tf_fixture ();
stuck.bnet = struct ("nchains", 1, "n_states", 2, "m_outputs", 2, "o_type", "d", ...
                     "Pi", {{[1 0]}}, "B", {{[0.5 0.5; 0.5 0.5]}}, "cov", {{[]}}, ...
                     "A", {{eye(2)}}, "T", 1);
tight = outlier;
tight.bnet.cov{1} = cat (3, 0.01, 0.01);
head = "trellfit: iteration ";
all_nan = "; the log-likelihood is NaN from iteration 0 on, and the returned model is NaN throughout.";
% A zero total after step 1: the backward pass (configuration A) carries
% its NaN back to step 1; without it the posteriors before it, hence the
% re-estimated priors, stay finite.
if (strcmp (getenv ("TRELLFIT_CONFIG"), "A"))
  late_zero = "is NaN throughout.";
else
  late_zero = "holds NaN.";
end
cases = {
  "known state never reached", {stuck, {1, 2, 1, 1}, 1, [NaN NaN 2 NaN]}, ...
  [head "0: the known state hidden(1,3) = 2 has a predicted probability of 0, so the forward " ...
   "total of chain 1 at step 3 is 0; the log-likelihood of iteration 0 is NaN, and the returned " ...
   "model " late_zero]
  "symbol no state emits", {tf_set(e, "B{1}(:,3)", 0), ev, 2}, ...
  [head "0: every state gives ev{1,2} a likelihood of 0, so the forward total of chain 1 at " ...
   "step 2 is 0" all_nan]
  "zero prior", {tf_set(e, "Pi{1}", [0 0]), ev, 2}, ...
  [head "0: every state that gives ev{1,1} a likelihood other than 0 has a predicted " ...
   "probability of 0, so the forward total of chain 1 at step 1 is 0" all_nan]
  "NaN prior", {tf_set(e, "Pi{2}(3)", NaN), ev, 2}, ...
  [head "0: the prior of state 3 of chain 2 is not finite, so the forward total of chain 2 at " ...
   "step 1 is NaN" all_nan]
  "NaN transition", {tf_set(e, "A{1,2}(1,1)", NaN), ev, 2}, ...
  [head "0: the predicted probability of state 1 of chain 2 at step 2 is not finite, so the " ...
   "forward total of chain 2 at step 2 is NaN" all_nan]
  "NaN covariance", {tf_set(e, "cov{2}(2,2,3)", NaN), ev, 2}, ...
  [head "0: state 3 gives ev{2,1} a likelihood that is not finite, so the forward total of " ...
   "chain 2 at step 1 is NaN" all_nan]
  "outlier at the last step", {tight, [outlier_ev(1:9), {5.5}], 1}, ...
  [head "0: every state gives ev{1,10} a likelihood of 0, so the forward total of chain 1 at " ...
   "step 10 is 0; the log-likelihood of iteration 0 is -Inf, and the returned model " late_zero]
};
for k = 1:rows (cases)
  [label, args, expected] = cases{k, :};
  lastwarn ("");
  [~, ~, output] = tf_fit (args{:});
  [message, id] = lastwarn ();
  assert (id, "trellfit:notFinite", label);
  if (! strcmp (message, expected))
    error ("%s:\n got      [%s]\n expected [%s]", label, message, expected);
  end
  assert (numel (strfind (output, "warning: trellfit:")), 1, label);
end

% A finite fit raises nothing.
lastwarn ("");
[~, ~, output] = tf_fit (e, ev, 2);
assert (lastwarn (), "");
assert (isempty (strfind (output, "warning:")));

% With the dump blocked too, both warnings come, the dump's first.
delete ("psc.smpl");
mkdir ("psc.smpl");
[~, ~, output] = tf_fit (outlier, outlier_ev, 2);
dump_at = strfind (output, "warning: trellfit: psc.smpl could not be written");
nan_at = strfind (output, "warning: trellfit: iteration 1:");
assert (isscalar (dump_at) && isscalar (nan_at) && dump_at < nan_at, output);
rmdir ("psc.smpl");

% Turned into an error, the warning still leaves the host intact and the
% next call working.
warning ("error", "trellfit:notFinite");
try
  evalc ("trellfit (outlier, outlier_ev, 2);");
  error ("the warning was not raised");
catch err
  assert (err.identifier, "trellfit:notFinite");
end
warning ("on", "trellfit:notFinite");
[after, lines] = tf_fit (e, ev, 2);
assert (numel (lines), 2);
assert (isstruct (after));
