var s, t, g: string; n: Integer;
procedure AddTwice(var x: string; const y: string); begin x := x + y + y; end;
procedure AppendG(var x: string); begin x := x + 'a' + g; end;
procedure AppendFrom(var x: string); begin g := g + '-' + x; end;
begin
  s := 'ab'; s := s + s; PSWrite(s + ';');
  s := 'x'; s := s + '1' + s; PSWrite(s + ';');
  t := 'q'; AddTwice(t, t); PSWrite(t + ';');
  s := ''; for n := 1 to 3 do s := s + IntToStr(n) + ','; PSWrite(s + '|');
  g := 'z'; AppendG(g); PSWrite(g + '|');
  g := 'k'; AppendFrom(g); PSWrite(g);
end.
