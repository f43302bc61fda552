var i: Integer;
function F: Integer;
begin
  Result := 1;
  try
    try
      Exit(2);
    finally
      PSWrite('inner ');
    end;
  finally
    PSWrite('outer ');
  end;
  Result := 3;
end;
begin
  PSWrite(IntToStr(F) + ' ');
  for i := 1 to 3 do
    try
      if i = 2 then Continue;
      if i = 3 then Break;
      PSWrite('body ');
    finally
      PSWrite('fin' + IntToStr(i) + ' ');
    end;
  for i := 1 to 2 do
    try
      if i = 1 then Continue;
      PSWrite('second ');
    except
      PSWrite('never');
    end;
end.
