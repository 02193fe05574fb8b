function cases = tf_fuzz_extreme ()
  % Valid but extreme calls: rows of {label, args, log-likelihood}, where
  % the last says what every printed log-likelihood must be: "finite" or
  % "nan" (a zero total, which the fit carries as NaN).  A determinant
  % that underflows to 0 meets the normaliser's guard and stays finite;
  % one that overflows is taken through logarithms and stays finite too.
  cases = {
    "one step",                      {one_step(), {2; [0.3 -0.1]}, 3},           "finite"
    "T column of chain 1 all zero",  {zero_T_column(), mixed_ev(5), 2},          "nan"
    "zero priors of chain 2",        {zero_prior(), mixed_ev(5), 2},             "nan"
    "covariance determinant 1e-300", {gaussian(5, 1e-60), gaussian_ev(5, 1e-30, 4), 3}, "finite"
    "covariance determinant 1e300",  {gaussian(5, 1e60), gaussian_ev(5, 1e30, 4), 3},   "finite"
    "covariance determinant 1e-360", {gaussian(6, 1e-60), gaussian_ev(6, 1e-30, 4), 3}, "finite"
    "covariance determinant 1e360",  {gaussian(6, 1e60), gaussian_ev(6, 1e30, 4), 3},   "finite"
    "one discrete chain, one state", {single_state("d", 3), {1, 3, NaN, 2}, 3}, "finite"
    "one continuous chain, one state", {single_state("c", 2), {[0.5 1], [NaN 2], [1 1]}, 3}, "finite"
    "16 chains of one state",        {sixteen_chains(), sixteen_ev(4), 3},      "finite"
  };
end

% Chain 1 discrete (2 states, 3 symbols), chain 2 continuous (2 states, 2-d).
function e = mixed_model ()
  b.nchains = 2;
  b.n_states = [2 2];
  b.m_outputs = [3 2];
  b.o_type = "dc";
  b.Pi = {[0.6 0.4], [0.3 0.7]};
  b.B = {[0.5 0.3 0.2; 0.1 0.2 0.7], [0 0; 1 -1]};
  b.cov = {[], cat(3, [1 0.2; 0.2 0.5], [0.8 0; 0 0.8])};
  b.A = {[0.7 0.3; 0.4 0.6], [0.5 0.5; 0.1 0.9]; [0.9 0.1; 0.2 0.8], [0.6 0.4; 0.3 0.7]};
  b.T = [0.7 0.4; 0.3 0.6];
  e.bnet = b;
end

function ev = mixed_ev (L)
  ev = cell (2, L);
  symbols = [1 3 2 NaN 3 1 2 2];
  for t = 1:L
    ev{1, t} = symbols(mod (t - 1, numel (symbols)) + 1);
    ev{2, t} = [mod(t, 3) - 1, 0.5 * t - 1];
  end
end

function e = one_step ()
  e = mixed_model ();
end

function e = zero_T_column ()
  e = mixed_model ();
  e.bnet.T(:, 1) = 0;
end

function e = zero_prior ()
  e = mixed_model ();
  e.bnet.Pi{2} = [0 0];
end

% One continuous chain of two states with m-d output and covariance
% variance * I, so the determinant is variance^m.
function e = gaussian (m, variance)
  b.nchains = 1;
  b.n_states = 2;
  b.m_outputs = m;
  b.o_type = "c";
  b.Pi = {[0.5 0.5]};
  spread = sqrt (variance);
  b.B = {[zeros(1, m); spread * ones(1, m)]};
  b.cov = {cat(3, variance * eye (m), variance * eye (m))};
  b.A = {[0.8 0.2; 0.3 0.7]};
  b.T = 1;
  e.bnet = b;
end

function ev = gaussian_ev (m, spread, L)
  ev = cell (1, L);
  for t = 1:L
    ev{t} = spread * (0.2 * t - 0.5 + 0.05 * (1:m));
  end
end

function e = single_state (code, m)
  b.nchains = 1;
  b.n_states = 1;
  b.m_outputs = m;
  b.o_type = code;
  b.Pi = {1};
  if (code == "c")
    b.B = {zeros(1, m)};
    b.cov = {eye(m)};
  else
    b.B = {ones(1, m) / m};
    b.cov = {[]};
  end
  b.A = {1};
  b.T = 1;
  e.bnet = b;
end

function e = sixteen_chains ()
  N = 16;
  b.nchains = N;
  b.n_states = ones (1, N);
  b.m_outputs = repmat ([2 1], 1, N / 2);
  b.o_type = repmat ("dc", 1, N / 2);
  b.Pi = num2cell (ones (1, N));
  b.B = cell (1, N);
  b.cov = cell (1, N);
  for j = 1:N
    if (b.o_type(j) == "c")
      b.B{j} = 0.1 * j;
      b.cov{j} = 1;
    else
      b.B{j} = [0.5 0.5];
    end
  end
  b.A = num2cell (ones (N));
  b.T = ones (N) / N;
  e.bnet = b;
end

function ev = sixteen_ev (L)
  ev = cell (16, L);
  for i = 1:16
    for t = 1:L
      if (mod (i, 2) == 1)
        ev{i, t} = mod (i + t, 2) + 1;
      else
        ev{i, t} = 0.1 * i + 0.2 * t;
      end
    end
  end
end
