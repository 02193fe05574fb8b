function [ll, iteration] = tf_printed_loglik (line)
  % The iteration number and log-likelihood of one progress line.
  [values, count] = sscanf (line, "iteration %d, ll=%f");
  if (count != 2 || ! strcmp (line, sprintf ("iteration %d, ll=%f", values(1), values(2))))
    error ("not a progress line: [%s]", line);
  end
  iteration = values(1);
  ll = values(2);
end
