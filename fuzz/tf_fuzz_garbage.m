function v = tf_fuzz_garbage ()
  % A value of a random class and shape: what a confused caller might pass.
  r = randi (rows_of_samples ());
  switch (r)
    case 1
      v = rand (randi ([0 3]), randi ([0 3]));
    case 2
      v = char (randi ([32 126], 1, randi ([0 8])));
    case 3
      v = num2cell (rand (1, randi ([0 4])));
    case 4
      v = struct ("bnet", rand (2));
    case 5
      v = int32 (randi ([-5 5], 1, randi (3)));
    case 6
      v = @(x) x + 1;
    case 7
      v = rand (2) > 0.5;
    case 8
      v = rand (2) + 1i * rand (2);
    case 9
      v = sparse (rand (3) > 0.5);
    case 10
      v = single (rand (1, 3));
    case 11
      v = {struct("a", {1, 2}), {}};
    case 12
      v = randn (2, 2, 2);
    case 13
      v = NaN;
    case 14
      v = -1;
  end
end

function n = rows_of_samples ()
  n = 14;
end
