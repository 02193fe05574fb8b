function tables = tf_read_dump_text (text)
  % The five tables of the text of a psc.smpl dump, one row per time step.
  names = {"obslik", "alpha", "scale", "beta", "gamma"};
  blocks = strsplit (text, "\n\n");
  for k = 1:numel (names)
    lines = strsplit (blocks{k}, "\n");
    if (! strcmp (lines{1}, sprintf ("#### %s ####", names{k})))
      error ("block %d of the dump starts with [%s]", k, lines{1});
    end
    tables.(names{k}) = str2num (strjoin (lines(2:end), ";"));
  end
end
