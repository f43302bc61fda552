function Inner(d: Integer): Integer;
begin
  try
    Result := 10 div d;
  finally
    PSWrite('f;');
  end;
end;
begin
  try
    PSWrite(IntToStr(Inner(2)) + ';');
    PSWrite(IntToStr(Inner(0)) + ';');
  except
    PSWrite('E:' + ExceptionMessage);
  end;
end.
