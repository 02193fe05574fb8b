function tables = tf_read_dump (file)
  % The five tables of a psc.smpl dump, one row per time step, as numbers.
  tables = tf_read_dump_text (fileread (file));
end
