% Matrices cross the gateway element by element: MATLAB's (r+1, c+1) is the
% engine's (r, c), none transposed.  Reading is checked through the first
% log-likelihood, which uses every parameter as read; writing through
% re-estimated blocks whose only nonzero entries are known in advance.
[engine, ev, hidden] = tf_fixture ();

% The progress line shows six decimals; the reference differs from the
% engine only by rounding (~1e-15), so half a unit of the last printed
% digit bounds the difference.
tolerance = 5e-7;
[~, lines] = tf_fit (engine, ev, 1);
assert (abs (tf_printed_loglik (lines{1}) - tf_reference_loglik (engine.bnet, ev)) <= tolerance);
[~, lines] = tf_fit (engine, ev, 1, hidden);
assert (abs (tf_printed_loglik (lines{1}) - tf_reference_loglik (engine.bnet, ev, hidden)) <= tolerance);

% Every state known.  Chain 1 alternates 1, 2, ...; chain 2 goes to state 3
% after chain 1 was in state 1 and to state 1 after state 2.  So row a of the
% new A{1,2} (2 x 3) can only have its entry at chain 2's next state, and
% likewise for A{2,1} (3 x 2).  Chain 1 always emits symbol 3 in state 1 and
% symbol 1 in state 2; chain 2 emits a fixed vector per state.
known = [1 2 1 2 1 2;
         2 3 1 3 1 3];
means = [1 -2; 3 4; -5 6];
symbol_of_state = [3 1];
known_ev = cell (2, 6);
for t = 1:6
  known_ev{1, t} = symbol_of_state(known(1, t));
  known_ev{2, t} = means(known(2, t), :);
end
fitted = trellfit (engine, known_ev, 1, known);

% Each nonzero row holds s / (s + 1e-10) for its row sum s, which is of
% order 1 here, so it lies within 1e-9 of 1; every other entry is exactly 0.
one_hot = @(M, cols) all (abs (M(sub2ind (size (M), 1:rows (M), cols)) - 1) <= 1e-9) ...
                     && nnz (M) == rows (M);
assert (size (fitted.A{1, 2}), [2 3]);
assert (one_hot (fitted.A{1, 2}, [3 1]));
assert (size (fitted.A{2, 1}), [3 2]);
assert (one_hot (fitted.A{2, 1}, [2 2 1]));
assert (size (fitted.B{1}), [2 3]);
assert (one_hot (fitted.B{1}, [3 1]));

% A state's mean is its posterior-weighted sum over (occupancy + 1e-6); the
% occupancy is at least about 0.1 in every configuration here, so the
% means lie within a relative 1e-5 of the vectors emitted.
assert (size (fitted.B{2}), [3 2]);
assert (fitted.B{2}, means, -1e-5);
assert (size (fitted.cov{2}), [2 2 3]);
