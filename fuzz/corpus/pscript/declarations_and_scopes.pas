program Scopes;
const Greeting = 'hi'; Twice = 2 * 21; Pi2: Double = 3.14159 * 2;
type TInt = Integer;
var x: TInt = 5; { initialised }
  y: Integer;
procedure Show;
var x: Integer;
begin x := 1; y := x + 10; end;
begin
  Show;
  PSWriteln(Greeting + ' ' + IntToStr(Twice) + ' ' + IntToStr(x) + ' ' + IntToStr(y) + ' ' + Format('%.2f', [Pi2]));
end.
