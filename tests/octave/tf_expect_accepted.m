function tf_expect_accepted (cases)
  % cases: rows of {label, args}; trellfit (args{:}) must run and return a struct.
  for k = 1:rows (cases)
    [label, args] = cases{k, :};
    try
      evalc ("result = trellfit (args{:});");
    catch err
      error ("%s: refused with %s: %s", label, err.identifier, err.message);
    end
    if (! isstruct (result))
      error ("%s: no struct returned", label);
    end
  end
end
