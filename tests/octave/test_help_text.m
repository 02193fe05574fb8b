% The help file beside the module: help trellfit shows its text, and where
% the module is missing the file's own body says so instead of failing
% obscurely.
module_dir = fileparts (which ("trellfit"));
assert (exist (fullfile (module_dir, ["trellfit." mexext()]), "file") == 3);
text = help ("trellfit");
assert (! isempty (strfind (text, "BNET = TRELLFIT(ENGINE, EV, NITER)")));
assert (! isempty (strfind (text, "See also MKOCTFILE, MEX.")));

% A folder holding the help file alone, in an Octave of its own that has
% never seen the module.
mkdir ("alone");
copyfile (fullfile (module_dir, "trellfit.m"), "alone");
alone = fullfile (pwd, "alone");
script = ["try, trellfit (struct (), {}, 1); catch err, " ...
          "printf ('%s|%s\\n', err.identifier, err.message); end"];
[status, output] = system (sprintf ("'%s' %s --path '%s' --eval \"%s\" 2>&1", ...
                                    getenv ("TRELLFIT_OCTAVE"), getenv ("TRELLFIT_OCTAVE_FLAGS"), ...
                                    alone, script));
assert (status, 0, output);
expected = ["trellfit:noModule|trellfit: the compiled module trellfit.mex is not beside " ...
            fullfile(alone, "trellfit") ".m; build it (see the trellfit README) or put its " ...
            "folder first on the path."];
assert (! isempty (strfind (output, expected)), output);
