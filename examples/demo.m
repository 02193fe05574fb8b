% trellfit demo: four coupled chains, two discrete and two continuous, a
% synthetic recording with a few missing values, and a fit of a
% deliberately perturbed model.  Run it with a trellfit module on the path
% (scripts/demo.sh does everything); it writes psc.smpl and, where gnuplot
% is installed, loglik.png into the current folder.

rand ("state", 7);
randn ("state", 7);

% ---- the true model ----
N = 4;
n = [3 2 2 3];              % states per chain
m = [4 2 3 1];              % symbols (d) or output dimension (c)
o_type = "dcdc";
steps = 600;
missing_fraction = 0.03;

% T(i, j): how strongly chain i drives chain j.  Chain 1 leads chain 2,
% chain 2 leads chain 3, chain 4 mostly follows itself and chain 3.
T_true = [0.70 0.60 0.10 0.05
          0.10 0.30 0.60 0.05
          0.10 0.05 0.25 0.30
          0.10 0.05 0.05 0.60];

% Sticky transitions between a chain's own states; a leading chain pushes
% its follower towards the state with the same number (mod n_j).
A_true = cell (N);
for i = 1:N
  for j = 1:N
    if (i == j)
      block = 0.15 * ones (n(i)) / n(i) + 0.85 * eye (n(i));
    else
      block = 0.1 * ones (n(i), n(j)) / n(j);
      for a = 1:n(i)
        block(a, mod (a - 1, n(j)) + 1) += 0.9;
      end
    end
    A_true{i, j} = block ./ sum (block, 2);
  end
end

Pi_true = cellfun (@(k) ones (1, k) / k, num2cell (n), "UniformOutput", false);
B_true = {[0.70 0.10 0.10 0.10; 0.10 0.70 0.10 0.10; 0.05 0.05 0.20 0.70], ...
          [-2 0; 2 1], ...
          [0.80 0.15 0.05; 0.10 0.20 0.70], ...
          [-3; 0; 3]};
cov_true = {[], cat(3, [0.5 0.1; 0.1 0.4], [0.6 -0.2; -0.2 0.5]), [], cat(3, 0.4, 0.3, 0.5)};

truth = struct ("nchains", N, "n_states", n, "m_outputs", m, "o_type", o_type, ...
                "Pi", {Pi_true}, "B", {B_true}, "cov", {cov_true}, "A", {A_true}, "T", T_true);

% ---- a recording sampled from it ----
% The next state of chain j comes from A{i, j}(state of i, :) for a chain i
% drawn with probability T(i, j): the influence model's generative rule.
draw = @(p) find (rand () < cumsum (p), 1);
states = zeros (N, steps);
for j = 1:N
  states(j, 1) = draw (Pi_true{j});
end
for t = 2:steps
  for j = 1:N
    i = draw (T_true(:, j)');
    states(j, t) = draw (A_true{i, j}(states(i, t - 1), :));
  end
end
ev = cell (N, steps);
for j = 1:N
  for t = 1:steps
    s = states(j, t);
    if (o_type(j) == "d")
      ev{j, t} = draw (B_true{j}(s, :));
    else
      ev{j, t} = B_true{j}(s, :) + randn (1, m(j)) * chol (cov_true{j}(:, :, s));
    end
    if (rand () < missing_fraction)
      ev{j, t}(:) = NaN;
    end
  end
end
printf ("synthetic recording: %d chains (%s), %d steps, %d missing values\n", ...
        N, o_type, steps, sum (cellfun (@(x) any (isnan (x)), ev(:))));

% ---- a perturbed starting model ----
rows_normalised = @(P) P ./ sum (P, 2);
perturb = @(P, amount) rows_normalised (P + amount * rand (size (P)));
start = truth;
start.T = ones (N) / N;                            % no idea who drives whom
for k = 1:numel (A_true)
  start.A{k} = perturb (A_true{k}, 0.6);
end
start.B{1} = perturb (B_true{1}, 0.5);
start.B{3} = perturb (B_true{3}, 0.5);
start.B{2} = B_true{2} + 0.5 * randn (size (B_true{2}));
start.B{4} = B_true{4} + 0.5 * randn (size (B_true{4}));
start.cov{2} = 2 * cov_true{2};
start.cov{4} = 2 * cov_true{4};

% ---- the fit ----
iterations = 30;
printf ("\nfitting %d iterations of EM:\n", iterations);
progress = evalc ("fitted = trellfit (struct ('bnet', start), ev, iterations);");
printf ("%s", progress);
loglik = sscanf (progress, "iteration %*d, ll=%f\n");

printf ("\nchain weights T(i,j), chain i acting on chain j:\n");
printf ("%-28s   %s\n", "true", "fitted");
for i = 1:N
  printf ("%s   %s\n", sprintf ("%6.3f ", T_true(i, :)), sprintf ("%6.3f ", fitted.T(i, :)));
end
printf ("largest difference: %.3f\n", max (abs (fitted.T(:) - T_true(:))));

printf ("\nmeans of chain 2 (true, then fitted; states may come out in another order):\n");
disp ([B_true{2}, fitted.B{2}]);

% ---- the log-likelihood per iteration, where gnuplot is installed ----
[status, ~] = system ("command -v gnuplot");
if (status == 0)
  data = [(0:numel(loglik) - 1)', loglik(:)];
  save ("-ascii", "loglik.dat", "data");
  script = fopen ("loglik.gp", "w");
  fprintf (script, "set terminal pngcairo size 800,500\n");
  fprintf (script, "set output 'loglik.png'\n");
  fprintf (script, "set xlabel 'iteration'\nset ylabel 'log-likelihood'\n");
  fprintf (script, "set title 'trellfit: log-likelihood per EM iteration'\n");
  fprintf (script, "set grid\nplot 'loglik.dat' using 1:2 with linespoints notitle\n");
  fclose (script);
  if (system ("gnuplot loglik.gp") == 0)
    printf ("\nlog-likelihood plot: %s\n", fullfile (pwd (), "loglik.png"));
  end
else
  printf ("\ngnuplot is not installed: no plot of the log-likelihood.\n");
end
