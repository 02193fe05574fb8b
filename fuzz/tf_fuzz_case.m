function [args, what, must_fit] = tf_fuzz_case (seed)
  % The case of one seed: a valid call (or, for one seed in twenty, one of
  % the extreme but valid calls of tf_fuzz_extreme) with 1 to 3 mutations,
  % or none for about one case in eight.
  % args: the inputs of the call; what: its description; must_fit: true
  % when no mutation was applied, so the call must return a struct.
  rand ("state", seed);
  randn ("state", seed);
  if (mod (seed, 20) == 0)
    extreme = tf_fuzz_extreme ();
    k = randi (rows (extreme));
    args = extreme{k, 2};
    c.engine = args{1};
    c.ev = args{2};
    c.niter = args{3};
    c.hidden = [];
    c.nargs = 3;
    what = {["extreme: " extreme{k, 1}]};
  else
    c = tf_fuzz_model ();
    what = {sprintf("valid: %d chains '%s', L %d, niter %g, %d inputs", c.engine.bnet.nchains, ...
                    c.engine.bnet.o_type, columns (c.ev), c.niter, c.nargs)};
  end
  count = randi (3);
  if (rand () < 0.12)
    count = 0;
  end
  for k = 1:count
    [c, how] = tf_fuzz_mutate (c);
    what{end+1} = how;
  end
  must_fit = count == 0;
  % A niter the module would take as thousands of iterations is a long
  % fit, not a fault; such cases run 3.
  n = c.niter;
  if (isnumeric (n) && isscalar (n) && isreal (n) && double (n) >= 4 && double (n) < 2^31)
    c.niter = 3;
    what{end+1} = "niter capped at 3";
  end
  all_args = {c.engine, c.ev, c.niter, c.hidden};
  while (numel (all_args) < c.nargs)
    all_args{end+1} = tf_fuzz_garbage ();
  end
  args = all_args(1:c.nargs);
  what = strjoin (what, "; ");
end
