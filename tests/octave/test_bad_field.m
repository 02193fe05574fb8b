% bnet fields missing, of the wrong class, too small, or holding counts and
% type codes the engine cannot take: trellfit:badField, naming the field.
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
  "B{2} too small",        {tf_set(e, "B{2}", ones(2, 2)), ev, 1},      id, "bnet.B{2} (chain 2) must be a real double array with at least 3x2 elements."
  "B{1} int32",            {tf_set(e, "B{1}", int32(e.bnet.B{1})), ev, 1}, id, "bnet.B{1} (chain 1) must be a real double array with at least 2x3 elements."
  "B{1} complex",          {tf_set(e, "B{1}", e.bnet.B{1} * (1 + 1i)), ev, 1}, id, "bnet.B{1} (chain 1) must be a real double array with at least 2x3 elements."
  "B{1} sparse",           {tf_set(e, "B{1}", sparse(e.bnet.B{1})), ev, 1}, id, "bnet.B{1} (chain 1) must be a real double array with at least 2x3 elements."
  "no cov",                {no_cov, ev, 1},                             id, "bnet has no field cov; it is needed for continuous chains."
  "cov one cell",          {tf_set(e, "cov", {[]}), ev, 1},             id, "bnet.cov must be a cell array with at least 2 cells."
  "cov{2} one page",       {tf_set(e, "cov{2}", eye(2)), ev, 1},        id, "bnet.cov{2} (chain 2) must be a real double array with at least 2x2x3 elements."
  "A three cells",         {tf_set(e, "A", e.bnet.A(1:3)), ev, 1},      id, "bnet.A must be a cell array with at least 4 cells."
  "A{1,2} transposed size",{tf_set(e, "A{1,2}", ones(2, 2)), ev, 1},    id, "bnet.A{1,2} (chain 1 to chain 2) must be a real double array with at least 2x3 elements."
  "A{2,1} empty",          {tf_set(e, "A{2,1}", []), ev, 1},            id, "bnet.A{2,1} (chain 2 to chain 1) must be a real double array with at least 3x2 elements."
  "A as a 1 x 4 cell",     {tf_set(e, "A", {1, 2, 3, 4}), ev, 1},       id, "bnet.A{1} (chain 1 to chain 1) must be a real double array with at least 2x2 elements."
  "Pi{2} too short",       {tf_set(e, "Pi{2}", [0.5 0.5]), ev, 1},      id, "bnet.Pi{2} (chain 2) must be a real double array with at least 3 elements."
  "Pi a matrix",           {tf_set(e, "Pi", [0.5 0.5]), ev, 1},         id, "bnet.Pi must be a cell array with at least 2 cells."
  "T too small",           {tf_set(e, "T", [1 2 3]), ev, 1},            id, "bnet.T must be a real double array with at least 2x2 elements."
  "T logical",             {tf_set(e, "T", true(2)), ev, 1},            id, "bnet.T must be a real double array with at least 2x2 elements."
});

% What the model does not need is not checked: a discrete chain's cov
% cell, cells beyond N, and larger arrays than needed.
tf_expect_accepted ({
  "discrete chain's cov cell holds text", {tf_set(e, "cov{1}", "anything"), ev, 1}
  "longer cell arrays",                   {tf_set(e, "B{3}", "spare"), ev, 1}
  "larger T",                             {tf_set(e, "T(3, 3)", 5), ev, 1}
});
