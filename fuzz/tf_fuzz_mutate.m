function [c, what] = tf_fuzz_mutate (c)
  % One random mutation of the call c (see tf_fuzz_model); what says
  % which, so a failing seed can be read without a debugger.
  kinds = {"drop", "rename", "class", "empty", "shrink", "grow", "reshape", ...
           "special", "special", "special", "nargs", "struct_array", "garbage"};
  kind = kinds{randi (numel (kinds))};
  switch (kind)
    case "drop"
      [c, what] = drop_field (c);
    case "rename"
      [c, what] = rename_field (c);
    case "nargs"
      c.nargs = randi ([0 6]);
      what = sprintf ("nargs <- %d", c.nargs);
    case "struct_array"
      [c, what] = struct_array (c);
    otherwise
      [S, where] = pick_path (c, kind);
      v = subsref (c, S);
      switch (kind)
        case "class"
          [v, how] = swap_class (v);
        case "empty"
          [v, how] = make_empty ();
        case "shrink"
          [v, how] = shrink (v);
        case "grow"
          [v, how] = grow (v);
        case "reshape"
          [v, how] = reshape_value (v);
        case "special"
          [v, how] = put_special (v);
        case "garbage"
          v = tf_fuzz_garbage ();
          how = ["garbage " class(v)];
      end
      c = subsasgn (c, S, v);
      what = sprintf ("%s %s: %s", kind, where, how);
  end
end

% Paths into the call.  A category is drawn first, so the many cells of
% ev do not crowd out the few counts; counts, codes, symbols, states and
% niter are favoured by "special".
function [S, where] = pick_path (c, kind)
  paths = {substruct(".", "engine")};
  names = {"engine"};
  bnet_paths = {};
  field_paths = {};
  cell_paths = {};
  count_paths = {};
  if (isstruct (c.engine) && isscalar (c.engine) && isfield (c.engine, "bnet"))
    base = substruct (".", "engine", ".", "bnet");
    bnet_paths = {base};
    bnet = c.engine.bnet;
    if (isstruct (bnet) && isscalar (bnet))
      for f = fieldnames (bnet)'
        p = [base, substruct(".", f{1})];
        field_paths{end+1} = p;
        if (any (strcmp (f{1}, {"nchains", "n_states", "m_outputs", "o_type"})))
          count_paths{end+1} = p;
        end
        value = bnet.(f{1});
        if (iscell (value))
          for k = 1:numel (value)
            cell_paths{end+1} = [p, substruct("{}", {k})];
          end
        end
      end
    end
  end
  ev_paths = {substruct(".", "ev")};
  ev_cell_paths = {};
  if (iscell (c.ev))
    for k = 1:numel (c.ev)
      ev_cell_paths{end+1} = substruct (".", "ev", "{}", {k});
    end
  end
  niter_paths = {substruct(".", "niter")};
  hidden_paths = {substruct(".", "hidden")};
  groups = {paths, bnet_paths, field_paths, cell_paths, ev_paths, ev_cell_paths, ...
            niter_paths, hidden_paths};
  if (strcmp (kind, "special"))
    groups = [groups, {count_paths, count_paths, ev_cell_paths, hidden_paths, niter_paths}];
  end
  groups = groups(! cellfun (@isempty, groups));
  group = groups{randi (numel (groups))};
  S = group{randi (numel (group))};
  where = path_text (S);
end

function text = path_text (S)
  text = "";
  for k = 1:numel (S)
    switch (S(k).type)
      case "."
        if (k == 1)
          text = S(k).subs;
        else
          text = [text "." S(k).subs];
        end
      case "{}"
        text = sprintf ("%s{%d}", text, S(k).subs{1});
    end
  end
end

function [c, what] = drop_field (c)
  if (isstruct (c.engine) && isscalar (c.engine) && isfield (c.engine, "bnet") ...
      && isstruct (c.engine.bnet) && ! isempty (fieldnames (c.engine.bnet)) && rand () < 0.9)
    names = fieldnames (c.engine.bnet);
    name = names{randi (numel (names))};
    c.engine.bnet = rmfield (c.engine.bnet, name);
    what = ["drop engine.bnet." name];
  elseif (isstruct (c.engine) && isfield (c.engine, "bnet"))
    c.engine = rmfield (c.engine, "bnet");
    what = "drop engine.bnet";
  else
    what = "drop (nothing to drop)";
  end
end

function [c, what] = rename_field (c)
  if (! (isstruct (c.engine) && isscalar (c.engine) && isfield (c.engine, "bnet")))
    what = "rename (nothing to rename)";
    return;
  end
  if (! isstruct (c.engine.bnet) || ! isscalar (c.engine.bnet) || rand () < 0.1)
    c.engine.Bnet = c.engine.bnet;
    c.engine = rmfield (c.engine, "bnet");
    what = "rename engine.bnet -> engine.Bnet";
    return;
  end
  names = fieldnames (c.engine.bnet);
  if (isempty (names))
    what = "rename (no fields)";
    return;
  end
  old = names{randi (numel (names))};
  forms = {upper(old), [old "_"], ["x" old], old(1:end-1)};
  new = forms{randi (numel (forms))};
  if (isempty (new) || isfield (c.engine.bnet, new))
    new = [old "2"];
  end
  c.engine.bnet.(new) = c.engine.bnet.(old);
  c.engine.bnet = rmfield (c.engine.bnet, old);
  what = sprintf ("rename engine.bnet.%s -> %s", old, new);
end

function [c, what] = struct_array (c)
  forms = {"engine empty", "engine 1x2", "bnet empty", "bnet 2x1", "bnet 1x2 second only"};
  form = forms{randi (numel (forms))};
  what = ["struct array: " form];
  try
    switch (form)
      case "engine empty"
        c.engine = c.engine([]);
      case "engine 1x2"
        c.engine(2) = c.engine(1);
      case "bnet empty"
        c.engine.bnet = c.engine.bnet([]);
      case "bnet 2x1"
        c.engine.bnet(2, 1) = c.engine.bnet(1);
      case "bnet 1x2 second only"
        % Element 1 is an empty-fielded copy; the valid model is element 2.
        b = c.engine.bnet;
        names = fieldnames (b);
        first = cell2struct (cell (numel (names), 1), names, 1);
        c.engine.bnet = [first, b];
    end
  catch
    what = [what " (not applicable)"];
  end
end

function [v, how] = swap_class (v)
  classes = {"int32", "single", "logical", "char", "complex", "sparse", "struct", ...
             "cell", "function_handle", "uint8", "int64", "single complex"};
  target = classes{randi (numel (classes))};
  how = ["to " target];
  try
    switch (target)
      case "int32"
        v = int32 (v);
      case "single"
        v = single (v);
      case "logical"
        if (isnumeric (v))
          v(isnan (v)) = 0;
        end
        v = logical (v);
      case "char"
        v = char (v);
      case "complex"
        v = complex (double (v), ones (size (v)));
      case "sparse"
        v = sparse (double (v));
      case "struct"
        v = struct ("value", {v});
      case "cell"
        if (rand () < 0.5)
          v = {v};
        else
          v = num2cell (v);
        end
      case "function_handle"
        v = @() v;
      case "uint8"
        v = uint8 (v);
      case "int64"
        v = int64 (v);
      case "single complex"
        v = complex (single (v), single (0));
    end
  catch
    % Not convertible: a value of the class, not of the content.
    samples = struct ("int32", int32 ([1 2]), "single", single ([1 2]), "logical", true (1, 2), ...
                      "char", "cd", "complex", [1+2i 3], "sparse", sparse ([1 0 2]), ...
                      "struct", struct ("a", 1), "cell", {{1, 2}}, ...
                      "function_handle", @sin, "uint8", uint8 (3), "int64", int64 (5), ...
                      "single_complex", single (1i));
    v = samples.(strrep (target, " ", "_"));
    how = [how " (replaced)"];
  end
end

function [v, how] = make_empty ()
  empties = {[], zeros(0, 3), zeros(3, 0), {}, cell(0, 2), cell(2, 0), "", struct([]), ...
             single([]), int32([]), false(0), zeros(1, 0, 2)};
  k = randi (numel (empties));
  v = empties{k};
  how = sprintf ("empty %s %s", class (v), mat2str (size (v)));
end

function [v, how] = shrink (v)
  if (! (isnumeric (v) || islogical (v) || ischar (v) || iscell (v) || isstruct (v)))
    v = [];
    how = "shrink a function handle to []";
    return;
  end
  if (isempty (v))
    v = v([]);
    how = "shrink to empty";
    return;
  end
  if (rand () < 0.3)
    v = v(1);
    how = "shrink to first element";
    return;
  end
  dims = find (size (v) > 1);
  if (isempty (dims))
    v = v([]);
    how = "shrink scalar to empty";
    return;
  end
  d = dims(randi (numel (dims)));
  index = repmat ({':'}, 1, ndims (v));
  index{d} = size (v, d);
  v(index{:}) = [];
  how = sprintf ("shrink along dim %d", d);
end

function [v, how] = grow (v)
  if (! (isnumeric (v) || islogical (v) || ischar (v) || iscell (v) || isstruct (v)) || isempty (v))
    v = {v, v};
    how = "grow into a 1x2 cell";
    return;
  end
  d = randi (3);
  if (issparse (v))
    d = randi (2);
  end
  index = repmat ({':'}, 1, max (ndims (v), d));
  index{d} = size (v, d);
  try
    slice = v(index{:});
    if (isnumeric (slice) && rand () < 0.5)
      slice(:) = randi (5) - 2;
    end
    v = cat (d, v, slice);
    how = sprintf ("grow along dim %d", d);
  catch
    v = [v(:); v(:)];
    how = "grow as a column";
  end
end

function [v, how] = reshape_value (v)
  forms = {"column", "row", "transpose", "pages", "halves"};
  form = forms{randi (numel (forms))};
  how = ["reshape " form];
  try
    switch (form)
      case "column"
        v = v(:);
      case "row"
        v = v(:).';
      case "transpose"
        v = v.';
      case "pages"
        v = reshape (v, 1, 1, numel (v));
      case "halves"
        if (mod (numel (v), 2) == 0)
          v = reshape (v, 2, numel (v) / 2);
        else
          v = reshape (v, numel (v), 1);
        end
    end
  catch
    how = [how " (not applicable)"];
  end
end

function [v, how] = put_special (v)
  values = [NaN, Inf, -Inf, -1, 0, -0, -0.5, 0.5, 1.5, 2.7, 1e300, -1e300, 2^31, 2^31 - 1, ...
            -2^31, 2^53, 2^63, 1e30, -1e30, 1e31, 1e-320, 5e-324, realmax, realmin, 1e60, ...
            1e61, 1e-60, 1e-61, 99, 100, 1e6, 1, 2, 3, 4, 5, 6];
  x = values(randi (numel (values)));
  if (iscell (v))
    if (isempty (v))
      v = {x};
      how = sprintf ("special %.17g into an empty cell", x);
    else
      k = randi (numel (v));
      [v{k}, inner] = put_special (v{k});
      how = sprintf ("cell %d: %s", k, inner);
    end
    return;
  end
  if (ischar (v))
    code = randi ([0 255]);
    if (isempty (v))
      v = char (code);
    else
      v(randi (numel (v))) = char (code);
    end
    how = sprintf ("char code %d", code);
    return;
  end
  try
    if (isempty (v) || ! (isnumeric (v) || islogical (v)))
      v = x;
      how = sprintf ("replaced by %.17g", x);
    elseif (rand () < 0.2)
      v(:) = x;
      how = sprintf ("all %.17g", x);
    else
      k = randi (numel (v));
      v(k) = x;
      how = sprintf ("element %d %.17g", k, x);
    end
  catch
    v = x;
    how = sprintf ("replaced by %.17g", x);
  end
end
