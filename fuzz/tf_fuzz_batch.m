function tf_fuzz_batch (seeds, progress_file)
  % Runs the cases of the given seeds one after the other in this process.
  % Before each case, progress_file gets "<seed> <results> <errors>
  % <results of mutated calls>" (the counts of the cases before it), so
  % that when the process dies the seed there is the case that killed it
  % and the counts are not lost.
  % Prints one "BAD" line per case that ended neither in a result nor in
  % an error naming the problem, then the "SUMMARY" line (with the results
  % of mutated calls apart: they show the mutations reach past the
  % checks) and the "IDS" line.
  results = 0;
  mutated_results = 0;
  errors = 0;
  bad = 0;
  ids = {};
  counts = [];
  crash_seed = str2double (getenv ("TRELLFIT_FUZZ_SELFTEST_CRASH"));
  for seed = seeds
    fid = fopen (progress_file, "w");
    fprintf (fid, "%d %d %d %d\n", seed, results, errors, mutated_results);
    fclose (fid);
    if (seed == crash_seed)
      % The driver's own test: this case dies as a crash would.
      kill (getpid (), 11);
      pause (5);
    end
    try
      [args, what, must_fit] = tf_fuzz_case (seed);
      [kind, detail] = tf_fuzz_outcome (args, must_fit);
    catch err
      kind = "bad";
      what = "";
      must_fit = false;
      detail = ["harness: " err.message];
    end
    switch (kind)
      case "result"
        results += 1;
        mutated_results += ! must_fit;
      case "error"
        errors += 1;
        if (isempty (detail))
          detail = "(fixed-text)";
        end
        k = find (strcmp (ids, detail));
        if (isempty (k))
          ids{end+1} = detail;
          counts(end+1) = 0;
          k = numel (ids);
        end
        counts(k) += 1;
      otherwise
        bad += 1;
        printf ("BAD seed=%d: %s | %s\n", seed, detail, what);
    end
  end
  printf ("SUMMARY cases=%d results=%d mutated_results=%d errors=%d bad=%d\n", numel (seeds), ...
          results, mutated_results, errors, bad);
  printf ("IDS");
  printf (" %s=%d", [ids; num2cell(counts)]{:});
  printf ("\n");
end
