function engine = tf_set (engine, target, value)
  % engine with engine.bnet.<target> = value, e.g. tf_set (e, "A{2,1}(3,2)", -1).
  bnet = engine.bnet;
  eval (["bnet." target " = value;"]);
  engine.bnet = bnet;
end
