% With niter = 0 the result carries the parameters as read: the nine fields
% in their order, vectors always as rows, values unchanged bit for bit.
[engine, ev] = tf_fixture ();
bnet = engine.bnet;
order = {"nchains"; "n_states"; "m_outputs"; "o_type"; "Pi"; "B"; "cov"; "A"; "T"};

result = trellfit (engine, ev, 0);
assert (fieldnames (result), order);
assert (size (result), [1 1]);
assert (result.nchains, 2);
assert (result.n_states, [2 3]);
assert (result.m_outputs, [3 2]);
assert (result.o_type, "dc");
assert (ischar (result.o_type));
assert (size (result.Pi), [1 2]);
assert (size (result.B), [1 2]);
assert (size (result.cov), [1 2]);
assert (size (result.A), [2 2]);
for name = {"Pi", "B", "A"}
  assert (isequal (result.(name{1}), bnet.(name{1})), name{1});
end
assert (result.cov{1}, []);         % a discrete chain has no covariances
assert (result.cov{2}, bnet.cov{2});
assert (size (result.cov{2}), [2 2 3]);
assert (result.T, bnet.T);
for name = {"n_states", "m_outputs", "T"}
  assert (isa (result.(name{1}), "double") && isreal (result.(name{1})), name{1});
end

% Columns are read like rows and come back as rows; longer arrays give up
% only their first entries; other fields and further struct elements are
% not read.
odd = bnet;
odd.n_states = [2; 3; 7];
odd.m_outputs = [3 2 9];
odd.o_type = "dcx";
odd.Pi = {[0.6; 0.4], [0.2 0.3 0.5 0.9]};
odd.extra = "not part of the model";
odd(2).nchains = 5;
from_odd = trellfit (struct ("bnet", odd), ev, 0);
tf_expect_equal_structs (from_odd, result, "columns, longer arrays, extra field, struct array");

% A model of discrete chains needs no cov field; its result has a 1 x N
% cell of empty cells.
discrete = rmfield (bnet, "cov");
discrete.o_type = "dd";
discrete.m_outputs = [3 2];
discrete.B = {bnet.B{1}, [0.5 0.5; 0.9 0.1; 0.3 0.7]};
dev = ev;
dev(2, :) = {1, 2, 2, 1, NaN, 2};
from_discrete = trellfit (struct ("bnet", discrete), dev, 0);
assert (from_discrete.cov, {[], []});
assert (from_discrete.o_type, "dd");
assert (from_discrete.B, discrete.B);

% One chain: A is a 1 x 1 cell, T a 1 x 1 matrix.
single_chain = struct ("nchains", 1, "n_states", 2, "m_outputs", 1, "o_type", "c", ...
                       "Pi", {{[0.5 0.5]}}, "B", {{[-1; 1]}}, "cov", {{cat(3, 1, 2)}}, ...
                       "A", {{[0.9 0.1; 0.2 0.8]}}, "T", 1);
from_single = trellfit (struct ("bnet", single_chain), {0.5, -0.3, NaN}, 0);
assert (from_single.A, {[0.9 0.1; 0.2 0.8]});
assert (from_single.T, 1);
assert (from_single.cov, {cat(3, 1, 2)});
