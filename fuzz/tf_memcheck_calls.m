function tf_memcheck_calls ()
  % What the valgrind run of fuzz/memcheck.sh does inside Octave: a short
  % fit with known states (every engine step and both conversions), the
  % extreme models, and refused calls at every depth.
  [e, ev, hidden] = tf_fixture ();
  evalc ("fit = trellfit (e, ev, 2, hidden);");
  assert (isstruct (fit));
  extreme = tf_fuzz_extreme ();
  for k = 1:rows (extreme)
    args = extreme{k, 2};
    evalc ("trellfit (args{:});");
  end
  bad_symbol = ev;
  bad_symbol{1, end} = 7;
  bad_hidden = hidden;
  bad_hidden(2, end) = 9;
  refused = {{e, ev}, {struct("x", 1), ev, 1}, {setfield(e, "bnet", rmfield (e.bnet, "T")), ev, 1}, ...
             {e, bad_symbol, 1}, {e, ev, 1, bad_hidden}, {e, ev, "one"}};
  for k = 1:numel (refused)
    try
      trellfit (refused{k}{:});
      error ("refused call %d was accepted", k);
    catch err
      assert (strncmp (err.message, "trellfit: ", 10), err.message);
    end
  end
  printf ("memcheck calls done\n");
end
