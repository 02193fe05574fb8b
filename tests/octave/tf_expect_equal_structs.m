function tf_expect_equal_structs (actual, expected, label)
  % Results that the same arithmetic produced must agree bit for bit.
  if (! isequal (fieldnames (actual), fieldnames (expected)))
    error ("%s: fields differ", label);
  end
  for name = fieldnames (expected)'
    if (! isequaln (actual.(name{1}), expected.(name{1})))
      error ("%s: field %s differs", label, name{1});
    end
  end
end
