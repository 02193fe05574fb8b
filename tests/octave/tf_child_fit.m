function tf_child_fit (case_file)
  % The child Octave of the signal tests: trellfit (engine, ev, niter) with
  % the variables of case_file, then, whatever became of it, a small fit in
  % the folder "small" and a last line that says the session went on.
  load (case_file, "engine", "ev", "niter");
  try
    trellfit (engine, ev, niter);
    printf ("fit returned\n");
  catch err
    printf ("caught %s: %s\n", err.identifier, err.message);
  end
  mkdir ("small");
  cd ("small");
  small = trellfit (engine, ev(:, 1:3), 1);
  cd ("..");
  printf ("small fit ran: %d chains\n", small.nchains);
end
