% bnet fields missing, of the wrong class or shape, or holding counts and
% type codes the engine cannot take: trellfit:badField, naming the field
% (and for a matrix the shape found and the shape needed).
[e, ev] = tf_fixture ();
id = "trellfit:badField";
no_cov = e;
no_cov.bnet = rmfield (e.bnet, "cov");
no_T = e;
no_T.bnet = rmfield (e.bnet, "T");
tf_expect_errors ({
  "bnet a number",         {struct("bnet", 5), ev, 1},                  id, "bnet must be a struct with at least one element."
  "bnet empty struct",     {struct("bnet", struct("nchains", {})), ev, 1}, id, "bnet must be a struct with at least one element."
  "no T",                  {no_T, ev, 1},                               id, "bnet has no field T."
  "nchains a string",      {tf_set(e, "nchains", "2"), ev, 1},          id, "bnet.nchains must be a real numeric scalar."
  "nchains a vector",      {tf_set(e, "nchains", [2 2]), ev, 1},        id, "bnet.nchains must be a real numeric scalar."
  "nchains 1.5",           {tf_set(e, "nchains", 1.5), ev, 1},          id, "bnet.nchains is 1.5; counts must be whole numbers of at least 1."
  "nchains 0",             {tf_set(e, "nchains", 0), ev, 1},            id, "bnet.nchains is 0; counts must be whole numbers of at least 1."
  "nchains NaN",           {tf_set(e, "nchains", NaN), ev, 1},          id, "bnet.nchains is NaN; counts must be whole numbers of at least 1."
  "n_states too short",    {tf_set(e, "n_states", 2), ev, 1},           id, "bnet.n_states must be a real double array with at least 2 elements."
  "n_states single",       {tf_set(e, "n_states", single([2 3])), ev, 1}, id, "bnet.n_states must be a real double array with at least 2 elements."
  "n_states 2.5",          {tf_set(e, "n_states(2)", 2.5), ev, 1},      id, "bnet.n_states(2) is 2.5; counts must be whole numbers of at least 1."
  "m_outputs 0",           {tf_set(e, "m_outputs(2)", 0), ev, 1},       id, "bnet.m_outputs(2) is 0; counts must be whole numbers of at least 1."
  "m_outputs -Inf",        {tf_set(e, "m_outputs(1)", -Inf), ev, 1},    id, "bnet.m_outputs(1) is -Inf; counts must be whole numbers of at least 1."
  "o_type not char",       {tf_set(e, "o_type", [100 99]), ev, 1},      id, "bnet.o_type must be a char array with at least 2 characters."
  "o_type too short",      {tf_set(e, "o_type", "d"), ev, 1},           id, "bnet.o_type must be a char array with at least 2 characters."
  "o_type x",              {tf_set(e, "o_type", "dx"), ev, 1},          id, "bnet.o_type(2) is 'x'; each chain's type must be 'c' (continuous) or 'd' (discrete)."
  "o_type upper-case C",   {tf_set(e, "o_type", "dC"), ev, 1},          id, "bnet.o_type(2) is 'C'; each chain's type must be 'c' (continuous) or 'd' (discrete)."
  "o_type tab",            {tf_set(e, "o_type", "\td"), ev, 1},         id, "bnet.o_type(1) is char(9); each chain's type must be 'c' (continuous) or 'd' (discrete)."
  "B one cell",            {tf_set(e, "B", e.bnet.B(1)), ev, 1},        id, "bnet.B must be a cell array with at least 2 cells."
  "B not a cell",          {tf_set(e, "B", ones(2, 3)), ev, 1},         id, "bnet.B must be a cell array with at least 2 cells."
  "B{2} too small",        {tf_set(e, "B{2}", ones(2, 2)), ev, 1},      id, "bnet.B{2} is 2x2; chain 2 has 3 states and 2 outputs, so it must be 3x2."
  "B{1} transposed",       {tf_set(e, "B{1}", e.bnet.B{1}'), ev, 1},    id, "bnet.B{1} is 3x2; chain 1 has 2 states and 3 symbols, so it must be 2x3."
  "B{2} transposed",       {tf_set(e, "B{2}", e.bnet.B{2}'), ev, 1},    id, "bnet.B{2} is 2x3; chain 2 has 3 states and 2 outputs, so it must be 3x2."
  "B{1} extra row",        {tf_set(e, "B{1}(3,:)", 0), ev, 1},          id, "bnet.B{1} is 3x3; chain 1 has 2 states and 3 symbols, so it must be 2x3."
  "B{1} two pages",        {tf_set(e, "B{1}(:,:,2)", 0), ev, 1},        id, "bnet.B{1} is 2x3x2; chain 1 has 2 states and 3 symbols, so it must be 2x3."
  "B{1} as a row",         {tf_set(e, "B{1}", e.bnet.B{1}(:)'), ev, 1}, id, "bnet.B{1} is 1x6; chain 1 has 2 states and 3 symbols, so it must be 2x3."
  "B{1} int32",            {tf_set(e, "B{1}", int32(e.bnet.B{1})), ev, 1}, id, "bnet.B{1} (chain 1) must be a real double array of 2x3 elements."
  "B{1} complex",          {tf_set(e, "B{1}", e.bnet.B{1} * (1 + 1i)), ev, 1}, id, "bnet.B{1} (chain 1) must be a real double array of 2x3 elements."
  "B{1} sparse",           {tf_set(e, "B{1}", sparse(e.bnet.B{1})), ev, 1}, id, "bnet.B{1} (chain 1) must be a real double array of 2x3 elements."
  "no cov",                {no_cov, ev, 1},                             id, "bnet has no field cov; it is needed for continuous chains."
  "cov one cell",          {tf_set(e, "cov", {[]}), ev, 1},             id, "bnet.cov must be a cell array with at least 2 cells."
  "cov{2} one page",       {tf_set(e, "cov{2}", eye(2)), ev, 1},        id, "bnet.cov{2} is 2x2; chain 2 has 3 states and 2 outputs, so it must be 2x2x3."
  "cov{2} larger pages",   {tf_set(e, "cov{2}(3,3,3)", 1), ev, 1},      id, "bnet.cov{2} is 3x3x3; chain 2 has 3 states and 2 outputs, so it must be 2x2x3."
  "cov{2} extra page",     {tf_set(e, "cov{2}(:,:,4)", eye(2)), ev, 1}, id, "bnet.cov{2} is 2x2x4; chain 2 has 3 states and 2 outputs, so it must be 2x2x3."
  "cov{2} pages side by side", {tf_set(e, "cov{2}", reshape(e.bnet.cov{2}, 2, 6)), ev, 1}, id, "bnet.cov{2} is 2x6; chain 2 has 3 states and 2 outputs, so it must be 2x2x3."
  "cov{2} single",         {tf_set(e, "cov{2}", single(e.bnet.cov{2})), ev, 1}, id, "bnet.cov{2} (chain 2) must be a real double array of 2x2x3 elements."
  "A three cells",         {tf_set(e, "A", e.bnet.A(1:3)), ev, 1},      id, "bnet.A must be a cell array with at least 4 cells."
  "A{1,2} too small",      {tf_set(e, "A{1,2}", ones(2, 2)), ev, 1},    id, "bnet.A{1,2} is 2x2; chain 1 has 2 states and chain 2 has 3, so it must be 2x3."
  "A{1,2} transposed",     {tf_set(e, "A{1,2}", e.bnet.A{1,2}'), ev, 1}, id, "bnet.A{1,2} is 3x2; chain 1 has 2 states and chain 2 has 3, so it must be 2x3."
  "A{1,1} extra row",      {tf_set(e, "A{1,1}(3,:)", 0), ev, 1},        id, "bnet.A{1,1} is 3x2; chain 1 has 2 states, so it must be 2x2."
  "A{2,2} as a column",    {tf_set(e, "A{2,2}", e.bnet.A{2,2}(:)), ev, 1}, id, "bnet.A{2,2} is 9x1; chain 2 has 3 states, so it must be 3x3."
  "A{2,1} empty",          {tf_set(e, "A{2,1}", []), ev, 1},            id, "bnet.A{2,1} is 0x0; chain 2 has 3 states and chain 1 has 2, so it must be 3x2."
  "A{2,1} logical",        {tf_set(e, "A{2,1}", true(3, 2)), ev, 1},    id, "bnet.A{2,1} (chain 2 to chain 1) must be a real double array of 3x2 elements."
  "A as a 1 x 4 cell",     {tf_set(e, "A", {1, 2, 3, 4}), ev, 1},       id, "bnet.A{1} is 1x1; chain 1 has 2 states, so it must be 2x2."
  "Pi{2} too short",       {tf_set(e, "Pi{2}", [0.5 0.5]), ev, 1},      id, "bnet.Pi{2} (chain 2) must be a real double array with at least 3 elements."
  "Pi a matrix",           {tf_set(e, "Pi", [0.5 0.5]), ev, 1},         id, "bnet.Pi must be a cell array with at least 2 cells."
  "T too small",           {tf_set(e, "T", [1 2 3]), ev, 1},            id, "bnet.T is 1x3; there are 2 chains, so it must be 2x2."
  "T 3x3, once read as [0.7 0; 0.3 0.4]", {tf_set(e, "T(3,3)", 0), ev, 1}, id, "bnet.T is 3x3; there are 2 chains, so it must be 2x2."
  "T as a column",         {tf_set(e, "T", e.bnet.T(:)), ev, 1},        id, "bnet.T is 4x1; there are 2 chains, so it must be 2x2."
  "T two pages",           {tf_set(e, "T(:,:,2)", e.bnet.T), ev, 1},    id, "bnet.T is 2x2x2; there are 2 chains, so it must be 2x2."
  "T logical",             {tf_set(e, "T", true(2)), ev, 1},            id, "bnet.T must be a real double array of 2x2 elements."
});

% Where the shape a model gives an array is a vector (a chain of one state,
% a one-dimensional output, one chain), a row, a column or a 1x1xn array
% of the same length will do; any other shape is refused.
one = e;                                     % chain 1 has one state
one.bnet.n_states = [1 3];
one.bnet.Pi{1} = 1;
one.bnet.B{1} = [0.5 0.3 0.2];
one.bnet.A{1,1} = 1;
one.bnet.A{1,2} = [0.5 0.3 0.2];
one.bnet.A{2,1} = [1; 1; 1];
flat = e;                                    % chain 2 has one-dimensional output
flat.bnet.m_outputs = [3 1];
flat.bnet.B{2} = [0; 1; 2];
flat.bnet.cov{2} = cat (3, 1, 0.8, 0.6);
flat_ev = ev;
flat_ev(2, :) = {0.1, 1.2, NaN, 2.1, 0.2, 1.1};
lone = struct ("bnet", struct ("nchains", 1, "n_states", 2, "m_outputs", 3, "o_type", "d", ...
               "Pi", {{[0.6 0.4]}}, "B", {e.bnet.B(1)}, "A", {e.bnet.A(1,1)}, "T", 1));
lone_ev = ev(1, :);
tf_expect_errors ({
  "one state: B{1} 2x3",   {tf_set(one, "B{1}", ones(2, 3)), ev, 1},  id, "bnet.B{1} is 2x3; chain 1 has 1 state and 3 symbols, so it must be 1x3 (or any vector of 3 values)."
  "one state: A{1,1} 1x2", {tf_set(one, "A{1,1}", [1 1]), ev, 1},     id, "bnet.A{1,1} is 1x2; chain 1 has 1 state, so it must be 1x1."
  "one state: A{2,1} 3x2", {tf_set(one, "A{2,1}", ones(3, 2)), ev, 1}, id, "bnet.A{2,1} is 3x2; chain 2 has 3 states and chain 1 has 1, so it must be 3x1 (or any vector of 3 values)."
  "one state: A{1,2} 1x4", {tf_set(one, "A{1,2}", ones(1, 4)), ev, 1}, id, "bnet.A{1,2} is 1x4; chain 1 has 1 state and chain 2 has 3, so it must be 1x3 (or any vector of 3 values)."
  "1-d output: cov{2} 1x1x2", {tf_set(flat, "cov{2}", cat(3, 1, 1)), flat_ev, 1}, id, "bnet.cov{2} is 1x1x2; chain 2 has 3 states and 1 output, so it must be 1x1x3 (or any vector of 3 values)."
  "1-d output: cov{2} 3x3", {tf_set(flat, "cov{2}", eye(3)), flat_ev, 1}, id, "bnet.cov{2} is 3x3; chain 2 has 3 states and 1 output, so it must be 1x1x3 (or any vector of 3 values)."
  "one chain: T 2x2",      {tf_set(lone, "T", eye(2)), lone_ev, 1},   id, "bnet.T is 2x2; there is 1 chain, so it must be 1x1."
  "one chain: T empty",    {tf_set(lone, "T", []), lone_ev, 1},       id, "bnet.T is 0x0; there is 1 chain, so it must be 1x1."
});
tf_expect_accepted ({
  "one state: B{1} a column",       {tf_set(one, "B{1}", one.bnet.B{1}'), ev, 1}
  "one state: A{1,2} a column",     {tf_set(one, "A{1,2}", one.bnet.A{1,2}'), ev, 1}
  "one state: A{2,1} a row",        {tf_set(one, "A{2,1}", [1 1 1]), ev, 1}
  "one state: A{2,1} 1x1x3",        {tf_set(one, "A{2,1}", ones(1, 1, 3)), ev, 1}
  "1-d output: cov{2} a row",       {tf_set(flat, "cov{2}", [1 0.8 0.6]), flat_ev, 1}
  "1-d output: cov{2} a column",    {tf_set(flat, "cov{2}", [1; 0.8; 0.6]), flat_ev, 1}
  "1-d output: B{2} a row",         {tf_set(flat, "B{2}", [0 1 2]), flat_ev, 1}
  "one chain",                      {lone, lone_ev, 1}
});

% What the model does not need is not checked: a discrete chain's cov
% cell, cells beyond N, and the values of a prior beyond its chain's
% states.
tf_expect_accepted ({
  "discrete chain's cov cell holds text", {tf_set(e, "cov{1}", "anything"), ev, 1}
  "longer cell arrays",                   {tf_set(e, "B{3}", "spare"), ev, 1}
  "longer prior",                         {tf_set(e, "Pi{2}(5)", 9), ev, 1}
});
