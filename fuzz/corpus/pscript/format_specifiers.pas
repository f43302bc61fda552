begin
  PSWriteln(Format('[%d] [%5d] [%-5d] [%.3d] [%d]', [42, 42, 42, 7, -12]));
  PSWriteln(Format('[%x] [%.4x] [%x] [%u]', [255, 255, -1, -1]));
  PSWriteln(Format('[%f] [%.3f] [%8.2f] [%-8.1f] [%.0f] [%.0f] [%.2f]', [3.14159, 2.0, -1.005, 0.05, 2.5, 0.4, 0.125]));
  PSWriteln(Format('[%e] [%.3e] [%g] [%.3g] [%n]', [1234.5, 0.000123, 0.5, 1234.5, 1234567.891]));
  PSWriteln(Format('[%s] [%6s] [%-6s] [%.2s] [%s] 100%%', ['ab', 'ab', 'ab', 'abcdef', 'c']));
  PSWriteln(Format('%d items, %s', [3, 'done']) + Format('', []));
end.
