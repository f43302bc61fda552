PROGRAM Mixed; // a comment
VAR Counter: INTEGER; (* another
comment *)
BEGIN
  counter := 3; { braces }
  COUNTER := Counter + 1;
  pswriteln(inttostr(COUNTER));
END.
Whatever follows the final end is not read.
