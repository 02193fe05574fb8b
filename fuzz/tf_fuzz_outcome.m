function [kind, detail] = tf_fuzz_outcome (args, must_fit)
  % Runs trellfit (args{:}) once and judges how it ended:
  %   "result": a 1x1 struct with the module's nine fields, in order;
  %   "error":  an error that names the problem: a non-empty message from
  %             the module with an identifier "trellfit:...", or one of the
  %             two fixed texts, which carry no identifier;
  %   "bad":    anything else, with what was wrong in detail.
  % A case that must fit (a call no mutation touched) is bad unless it
  % returned a result.
  fields = {"nchains"; "n_states"; "m_outputs"; "o_type"; "Pi"; "B"; "cov"; "A"; "T"};
  fixed = {"trellfit: usage: bnet = trellfit(engine,ev,niter).", ...
           "trellfit: influence_inf_engine does not have field bnet."};
  try
    evalc ("result = trellfit (args{:});");
  catch err
    kind = "error";
    detail = err.identifier;
    if (must_fit)
      kind = "bad";
      detail = sprintf ("a valid call was refused: [%s] %s", err.identifier, err.message);
    elseif (isempty (err.identifier))
      if (! any (strcmp (err.message, fixed)))
        kind = "bad";
        detail = sprintf ("error without identifier: %s", err.message);
      end
    elseif (strncmp (err.identifier, "trellfit:", 9))
      if (numel (err.message) <= numel ("trellfit: "))
        kind = "bad";
        detail = sprintf ("[%s] with an empty message", err.identifier);
      end
    else
      kind = "bad";
      detail = sprintf ("foreign error [%s] %s", err.identifier, err.message);
    end
    return;
  end
  kind = "result";
  detail = "";
  if (! (isstruct (result) && isscalar (result) && isequal (fieldnames (result), fields)))
    kind = "bad";
    detail = sprintf ("returned a %s %s that is not the model struct", class (result), ...
                      mat2str (size (result)));
  end
end
