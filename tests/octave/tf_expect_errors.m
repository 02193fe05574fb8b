function tf_expect_errors (cases, outputs)
  % cases: rows of {label, args, identifier, message}.  trellfit (args{:})
  % must raise exactly that identifier ("" for none) and message (Octave
  % puts "trellfit: " before the module's text), and must not have run an
  % iteration: no psc.smpl appears.  With outputs > 0 the call asks for
  % that many outputs, as [out{1:outputs}] = trellfit (args{:}) does.
  if (nargin < 2)
    outputs = 0;
  end
  call = "trellfit (args{:});";
  if (outputs > 0)
    out = cell (1, outputs);
    call = "[out{:}] = trellfit (args{:});";
  end
  for k = 1:rows (cases)
    [label, args, id, message] = cases{k, :};
    if (exist ("psc.smpl", "file"))
      delete ("psc.smpl");
    end
    try
      evalc (call);
    catch err
      if (! strcmp (err.identifier, id))
        error ("%s: identifier [%s], expected [%s] (%s)", label, err.identifier, id, err.message);
      end
      expected = ["trellfit: " message];
      if (! strcmp (err.message, expected))
        error ("%s: message\n  [%s]\nexpected\n  [%s]", label, err.message, expected);
      end
      if (exist ("psc.smpl", "file"))
        error ("%s: a refused call wrote psc.smpl", label);
      end
      continue;
    end
    error ("%s: no error, expected %s", label, id);
  end
end
